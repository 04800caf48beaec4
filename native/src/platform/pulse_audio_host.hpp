#pragma once
#include "platform/audio_host.hpp"

namespace velmora {

// PulseAudio (or PipeWire's PulseAudio service): every source in the server's order, monitors
// included, named by its description. A stream stays on its source: when the source goes away
// the stream fails instead of moving to another one. Every call gives up after a few seconds.
AudioHostFactory pulse_audio_host_factory();

}  // namespace velmora
