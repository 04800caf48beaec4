/*
 * Plays an audio system from a script, with no sound hardware. Hosts, devices and streams share
 * one SyntheticAudio and its mutex, and the last built stream registers itself there as the
 * current one. A delivered buffer or a disconnect goes to that stream and runs its callback on the
 * calling thread with the mutex held. The mutex is not recursive, so a callback must not play,
 * pause or destroy the stream, nor call back into the SyntheticAudio.
 */
#include "platform/synthetic_audio_host.hpp"

namespace velmora {

class SyntheticAudio::Stream : public InputStream {
public:
    Stream(std::shared_ptr<SyntheticAudio> audio, SyntheticDevice device, DataCallback data, ErrorCallback error)
        : audio_(std::move(audio)), device_(std::move(device)), data_(std::move(data)), error_(std::move(error)) {
        std::lock_guard lock(audio_->mutex_);
        audio_->current_ = this;
    }
    ~Stream() override {
        std::lock_guard lock(audio_->mutex_);
        // A newer stream may have taken the place since; destroying the older one must not
        // unregister it.
        if (audio_->current_ == this) audio_->current_ = nullptr;
    }

    void play() override {
        std::lock_guard lock(audio_->mutex_);
        if (!device_.play_error.empty()) throw AudioHostError(device_.play_error);
        if (gone_) throw AudioHostError("The stream's device is gone");
        playing_ = true;
    }
    void pause() override {
        std::lock_guard lock(audio_->mutex_);
        // Both errors are thrown before the flag changes, so a stream whose pause fails goes on
        // playing.
        if (!device_.pause_error.empty()) throw AudioHostError(device_.pause_error);
        if (gone_) throw AudioHostError("The stream's device is gone");
        playing_ = false;
    }

    // With the audio's mutex held.
    bool playing() const { return playing_; }
    bool deliver(const SampleBuffer& buffer) {
        if (!playing_) return false;
        data_(buffer);
        return true;
    }
    void disconnect(const std::string& text) {
        // The state changes before the callback runs; from then on play() and pause() throw.
        playing_ = false;
        gone_ = true;
        error_(text);
    }

private:
    std::shared_ptr<SyntheticAudio> audio_;
    SyntheticDevice device_;
    DataCallback data_;
    ErrorCallback error_;
    bool playing_ = false;
    bool gone_ = false;
};

class SyntheticAudio::Device : public InputDevice {
public:
    Device(std::shared_ptr<SyntheticAudio> audio, SyntheticDevice device)
        : audio_(std::move(audio)), device_(std::move(device)) {}

    std::optional<std::string> name() const override { return device_.name; }
    InputConfig default_input_config() const override {
        if (!device_.config_error.empty()) throw AudioHostError(device_.config_error);
        return device_.config;
    }
    std::unique_ptr<InputStream> build_input_stream(const InputConfig&, DataCallback data,
                                                    ErrorCallback error) override {
        if (!device_.build_error.empty()) throw AudioHostError(device_.build_error);
        // The requested format is not looked at: the stream passes on whatever buffers it is
        // given. It keeps its own copy of the device, so later script changes do not reach it.
        return std::make_unique<Stream>(audio_, device_, std::move(data), std::move(error));
    }

private:
    std::shared_ptr<SyntheticAudio> audio_;
    SyntheticDevice device_;
};

class SyntheticAudio::Host : public AudioHost {
public:
    explicit Host(std::shared_ptr<SyntheticAudio> audio) : audio_(std::move(audio)) {}

    std::vector<std::unique_ptr<InputDevice>> input_devices() override {
        std::lock_guard lock(audio_->mutex_);
        if (!audio_->listing_error_.empty()) throw AudioHostError(audio_->listing_error_);
        auto& lists = audio_->lists_;
        std::vector<std::unique_ptr<InputDevice>> out;
        for (const SyntheticDevice& d : lists.front()) out.push_back(std::make_unique<Device>(audio_, d));
        // With lists A and B, the first listing sees A, and the second and all later ones see B.
        if (lists.size() > 1) lists.erase(lists.begin());
        return out;
    }

private:
    std::shared_ptr<SyntheticAudio> audio_;
};

void SyntheticAudio::set_devices(std::vector<SyntheticDevice> devices) { set_device_sequence({std::move(devices)}); }

void SyntheticAudio::set_device_sequence(std::vector<std::vector<SyntheticDevice>> lists) {
    std::lock_guard lock(mutex_);
    // An empty sequence becomes one empty list, because input_devices() reads the front without
    // checking.
    lists_ = lists.empty() ? std::vector<std::vector<SyntheticDevice>>{{}} : std::move(lists);
}

void SyntheticAudio::fail_listing(std::string text) {
    std::lock_guard lock(mutex_);
    listing_error_ = std::move(text);
}

AudioHostFactory SyntheticAudio::factory() {
    // The factory holds a shared pointer, as do the hosts, devices and streams that come from it,
    // so the script outlives them.
    return [self = shared_from_this()] { return std::make_unique<Host>(self); };
}

bool SyntheticAudio::playing() const {
    std::lock_guard lock(mutex_);
    return current_ != nullptr && current_->playing();
}

bool SyntheticAudio::deliver(const SampleBuffer& buffer) {
    std::lock_guard lock(mutex_);
    return current_ != nullptr && current_->deliver(buffer);
}

void SyntheticAudio::disconnect(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (current_ != nullptr) current_->disconnect(text);
}

}  // namespace velmora
