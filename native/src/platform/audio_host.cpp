/*
 * Maps each sample format to fixed text, so the returned view stays valid for the whole program
 * run.
 */
#include "platform/audio_host.hpp"

namespace velmora {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16: return "I16";
        case SampleFormat::U16: return "U16";
        case SampleFormat::F32: return "F32";
        case SampleFormat::Other: break;
    }
    return "unsupported";
}

}  // namespace velmora
