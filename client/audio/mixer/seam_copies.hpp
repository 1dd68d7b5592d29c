#pragma once
// The seam copies of a converted sound (PcmBuffer::seam_head/seam_tail): both ends of the
// file converted as if it repeated without end, for a pass that runs on into another.
// Threads: run by the decoder of the sound, before its buffer is shared.

#include "client/audio/mixer/pcm_decoder.hpp"

namespace corvanta::audio::decoding {

// Sets the seam copies of `pcm`, decoded from `bytes` by a reader of their own; none for
// a file at the output rate.
void make_seams(const Bytes& bytes, int output_rate, PcmBuffer& pcm);

}  // namespace corvanta::audio::decoding
