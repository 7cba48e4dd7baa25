/*
 * Turns a sequence of device frames into one or more AVI files. Write sends a frame down the video
 * or audio path, where a format change, or for video a key frame near the size limit, first moves
 * on to the next file; both paths meet in WriteFrame, which drops frames until a key frame opens
 * the file's content. Streams are created lazily from the first frame that needs them, and
 * OpenFile resets the state that belongs to a single file. Begin has to come before Write, since
 * the frame paths write to a file already open.
 */
#include "control/record/avi_writer.h"

#include <cerrno>
#include <cstdio>

#include "control/record/adts.h"
#include "control/record/frame_block.h"
#include "control/record/record_file_name.h"
#include "netsdk/wire/frame_header.h"

namespace record {

namespace {

struct AudioFormat {
    StreamCodec codec;
    int bytes_per_sample;  // per channel; 0 for AAC
};

// The stream codec of a device audio codec; false for one AVI cannot carry.
bool AudioFormatOf(const DeviceFrameHeader& header, AudioFormat* format) {
    switch (header.codec) {
        case device_frame::kG711A:
            *format = {StreamCodec::kAlaw, 1};
            return true;
        case device_frame::kG711U:
            *format = {StreamCodec::kUlaw, 1};
            return true;
        case device_frame::kPcm:
            if (header.format.audio.bits_per_sample == 8) {
                *format = {StreamCodec::kPcmU8, 1};
                return true;
            }
            if (header.format.audio.bits_per_sample == 16) {
                *format = {StreamCodec::kPcmS16, 2};
                return true;
            }
            // Other sample depths count as a codec that cannot be carried, so such audio is
            // dropped while the video goes on.
            return false;
        case device_frame::kAac:
            *format = {StreamCodec::kAac, 0};
            return true;
        default:
            return false;
    }
}

}  // namespace

bool AviWriter::Begin(const std::u16string& file_name) {
    file_name_ = file_name;
    split_counter_ = 0;
    // If closing the previous file fails, no new one is created.
    return End() && OpenFile(file_name_);
}

bool AviWriter::OpenFile(const std::u16string& name) {
    video_stream_ = -1;
    audio_stream_ = -1;
    audio_refused_ = false;
    video_index_ = 0;
    audio_position_ = 0;
    wait_for_key_ = true;
    // Each taken name uses up a number. Candidates are built from file_name_, not from name, so
    // suffixes do not pile up: after a taken "a-0.avi" comes "a-1.avi".
    return file_.OpenFirstFree(
        name, [this] { return NumberedFileName(file_name_, u".avi", u".AVI", split_counter_++); });
}

bool AviWriter::End() {
    return file_.Close();
}

bool AviWriter::Write(const RecordFrame& frame) {
    const bool written =
        device_frame::IsAudio(frame.header) ? WriteAudio(frame) : WriteVideo(frame);
    // After a refused write the frame gets one more try at most, because the retry goes through
    // WriteFrame and not back through Write.
    return written || GoOnAfterTooLarge(frame);
}

bool AviWriter::GoOnAfterTooLarge(const RecordFrame& frame) {
    // A file that cannot take a single picture leaves nothing to go on with.
    if (file_.Error() != EFBIG || video_index_ == 0) {
        return false;
    }
    // The result is ignored on purpose: this file has already refused data, and a failed close
    // must not keep the next file from opening. OpenNextSplit would stop there.
    End();  // on its last whole packet, its index where that fits
    return OpenNext() && WriteFrame(frame);
}

bool AviWriter::WriteVideo(const RecordFrame& frame) {
    if (first_video_) {
        saved_video_ = frame.header;
        first_video_ = false;
    } else if (!SameVideoFormat(frame.header, saved_video_) ||
               (device_frame::IsKeyFrame(frame.header) && file_.NearItsLimit())) {
        saved_video_ = frame.header;
        if (!OpenNextSplit()) {
            return false;
        }
    }
    return WriteFrame(frame);
}

bool AviWriter::WriteAudio(const RecordFrame& frame) {
    if (first_audio_) {
        saved_audio_ = frame.header;
        first_audio_ = false;
    } else if (!SameAudioFormat(frame.header, saved_audio_)) {
        saved_audio_ = frame.header;
        if (!OpenNextSplit()) {
            return false;
        }
    }
    return WriteFrame(frame);
}

bool AviWriter::OpenNextSplit() {
    return End() && OpenNext();
}

bool AviWriter::OpenNext() {
    const auto name = NumberedFileName(file_name_, u".avi", u".AVI", split_counter_);
    if (!name) {
        return false;
    }
    // Counted before OpenFile, so that its search for a free name starts at the following number.
    ++split_counter_;
    return OpenFile(*name);
}

bool AviWriter::WriteFrame(const RecordFrame& frame) {
    const DeviceFrameHeader& header = frame.header;
    if (wait_for_key_) {
        if (!device_frame::IsKeyFrame(header)) {
            return true;
        }
        wait_for_key_ = false;
    }
    if (device_frame::IsAudio(header)) {
        return WriteAudioData(frame);
    }
    // Only a key frame gets here first in a file, and audio is held back until then, so the video
    // stream is created before the audio stream.
    if (video_stream_ < 0 && !CreateVideoStream(header)) {
        return false;
    }
    if (!file_.Write(video_stream_, frame.payload.data(), frame.payload.size(), video_index_, 1,
                     device_frame::IsKeyFrame(header))) {
        return false;
    }
    // Counts only pictures that were written; GoOnAfterTooLarge relies on 0 meaning that the file
    // holds none.
    ++video_index_;
    return true;
}

bool AviWriter::WriteAudioData(const RecordFrame& frame) {
    if (audio_refused_) {
        // Reports success, as false would end the whole recording.
        return true;
    }
    if (audio_stream_ < 0) {
        audio_stream_ = CreateAudioStream(frame);
        if (audio_stream_ < 0) {
            if (file_.HasFailed()) {
                return false;
            }
            if (audio_refused_) {
                return true;
            }
            // The file's streams are fixed already: the next file has both.
            return OpenNextSplit();
        }
    }
    const std::vector<uint8_t>& payload = frame.payload;
    if (frame.header.codec == device_frame::kAac) {
        AdtsReader reader(payload.data(), payload.size());
        AacFrame aac;
        AdtsHeader adts;
        // One payload may hold several AAC frames; each becomes its own packet, and the position
        // moves on by kAacFrameSamples for each.
        while (reader.Next(&aac, &adts)) {
            if (!file_.Write(audio_stream_, aac.data, aac.size, audio_position_, kAacFrameSamples,
                             true)) {
                return false;
            }
            audio_position_ += kAacFrameSamples;
        }
        return true;
    }
    AudioFormat format{};
    AudioFormatOf(frame.header, &format);
    // Samples are counted per channel: 640 bytes of 16-bit stereo make 640 / (2 * 2) = 160. AAC
    // returned above, so its 0 bytes per sample never becomes the divisor.
    const int64_t samples = payload.size() / (format.bytes_per_sample * ChannelsOf(frame.header));
    if (!file_.Write(audio_stream_, payload.data(), payload.size(), audio_position_, samples,
                     true)) {
        return false;
    }
    audio_position_ += samples;
    return true;
}

// Runs only while the file has no picture, so video_index_ is 0 and a failure here ends the
// recording instead of starting another file.
bool AviWriter::CreateVideoStream(const DeviceFrameHeader& header) {
    StreamSpec spec;
    switch (header.codec) {
        case device_frame::kH264:
            spec.codec = StreamCodec::kH264;
            spec.tag = FourCc('H', '2', '6', '4');
            break;
        case device_frame::kMjpeg:
            spec.codec = StreamCodec::kMjpeg;
            spec.tag = FourCc('J', 'P', 'E', 'G');
            break;
        case device_frame::kH265:
            spec.codec = StreamCodec::kH265;
            spec.tag = FourCc('H', '2', '6', '5');
            break;
        default:
            std::fputs("AVIFile: Bad foramt\n", stdout);
            return false;
    }
    spec.width = header.format.width;
    spec.height = header.size.height;
    spec.time_base_den = static_cast<int>(FrameRateOf(header));
    spec.title = "OLV.avi";
    video_stream_ = file_.AddStream(spec);
    return video_stream_ >= 0;
}

int AviWriter::CreateAudioStream(const RecordFrame& frame) {
    const DeviceFrameHeader& header = frame.header;
    AudioFormat format{};
    AdtsHeader adts;
    const bool aac = header.codec == device_frame::kAac;
    if (!AudioFormatOf(header, &format) || header.size.sample_rate == 0 ||
        (aac && !ReadAdtsHeader(frame.payload.data(), frame.payload.size(), &adts))) {
        std::fputs("AVIFile: Bad audio foramt\n", stdout);
        // Tells a refused format apart from a stream that AddStream could not add, which also
        // gives -1; WriteAudioData drops the audio for the first and opens the next file for the
        // second.
        audio_refused_ = true;
        return -1;
    }
    StreamSpec spec;
    spec.codec = format.codec;
    spec.sample_rate = header.size.sample_rate;
    spec.channels = ChannelsOf(header);
    if (aac) {
        const auto config = AudioSpecificConfig(adts);
        spec.sample_rate = static_cast<int>(adts.sample_rate);
        // The ADTS header takes precedence over the device header, except that a channel_config of
        // 0 gives no count and leaves the device's.
        spec.channels = adts.channel_config != 0 ? adts.channel_config : spec.channels;
        spec.frame_size = kAacFrameSamples;
        spec.extradata.assign(config.begin(), config.end());
    }
    // Set after the AAC override so that positions count in the final sample rate: at 8000 Hz,
    // position 16000 is two seconds in.
    spec.time_base_den = spec.sample_rate;
    return file_.AddStream(spec);
}

}  // namespace record
