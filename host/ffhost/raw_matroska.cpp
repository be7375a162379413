// SPDX-License-Identifier: MIT
#include "raw_matroska.h"

#include <algorithm>
#include <cmath>

namespace ffhost {

namespace {

// Element IDs (with their length marker bits, as written).
constexpr uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1,
                   kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kCluster = 0x1F43B675, kClusterTime = 0xE7,
                   kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1;

using Bytes = std::vector<uint8_t>;

// The ID already contains its length marker, so its value alone gives the byte count: 0xA3 takes
// one byte, 0x4286 two and 0x2AD7B1 three, highest byte first.
void putId(Bytes& out, uint32_t id) {
    int n = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    while (n--) out.push_back(static_cast<uint8_t>(id >> (8 * n)));
}

// Sizes always in eight bytes: simple, and any frame fits.
void putSize(Bytes& out, uint64_t size) {
    // The leading 0x01 marks an eight-byte size, leaving seven bytes of value: 300 is written as
    // 01 00 00 00 00 00 01 2C.
    out.push_back(0x01);
    for (int i = 6; i >= 0; --i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
}

// The size precedes the data, so a parent's children must be complete before the parent is
// written. That is why callers build nested elements from the inside out.
void putElement(Bytes& out, uint32_t id, const Bytes& data) {
    putId(out, id);
    putSize(out, data.size());
    out.insert(out.end(), data.begin(), data.end());
}

void putUint(Bytes& out, uint32_t id, uint64_t v) {
    Bytes data;
    // Starts at one byte so that 0 still gets a data byte; 1000 takes two, 03 E8. Testing n < 8
    // first avoids a shift by 64, which is undefined.
    int n = 1;
    while (n < 8 && (v >> (8 * n)) != 0) ++n;
    while (n--) data.push_back(static_cast<uint8_t>(v >> (8 * n)));
    putElement(out, id, data);
}

void putString(Bytes& out, uint32_t id, const std::string& s) { putElement(out, id, Bytes(s.begin(), s.end())); }

}  // namespace

// Write this once, before any frame header. The Segment is left open with an unknown length, so
// clusters can follow without their number being known.
std::vector<uint8_t> matroskaStreamHeader(uint32_t width, uint32_t height, uint32_t bytesPerPixel, double fps) {
    Bytes out, ebml, info, video, track, tracks;
    putUint(ebml, 0x4286, 1);   // EBMLVersion
    putUint(ebml, 0x42F7, 1);   // EBMLReadVersion
    putUint(ebml, 0x42F2, 4);   // EBMLMaxIDLength
    putUint(ebml, 0x42F3, 8);   // EBMLMaxSizeLength
    putString(ebml, 0x4282, "matroska");
    putUint(ebml, 0x4287, 4);   // DocTypeVersion
    putUint(ebml, 0x4285, 2);   // DocTypeReadVersion
    putElement(out, kEbml, ebml);
    putId(out, kSegment);
    out.insert(out.end(), {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});  // unknown length
    // The scale is in nanoseconds per tick, so 1000 makes the cluster times from
    // matroskaFrameHeader microseconds.
    putUint(info, kTimestampScale, 1000);  // microseconds
    putString(info, 0x4D80, "ffhost");     // MuxingApp
    putString(info, 0x5741, "ffhost");     // WritingApp
    putElement(out, kInfo, info);
    putUint(video, 0xB0, width);   // PixelWidth
    putUint(video, 0xBA, height);  // PixelHeight
    // ColourSpace: the FourCC of the raw pixel layout.
    putElement(video, 0x2EB524, bytesPerPixel == 4 ? Bytes{'B', 'G', 'R', 'A'} : Bytes{'B', 'G', 'R', 24});
    putUint(track, 0xD7, 1);     // TrackNumber
    putUint(track, 0x73C5, 1);   // TrackUID
    putUint(track, 0x83, 1);     // TrackType: video
    putUint(track, 0x9C, 0);     // FlagLacing
    putString(track, 0x86, "V_UNCOMPRESSED");
    // The duration is in nanoseconds: 25 fps gives 40000000. Without a positive rate it is left
    // out, which also avoids dividing by zero.
    if (fps > 0) putUint(track, 0x23E383, static_cast<uint64_t>(std::llround(1e9 / fps)));  // DefaultDuration
    putElement(track, 0xE0, video);
    putElement(tracks, kTrackEntry, track);
    putElement(out, kTracks, tracks);
    return out;
}

// Returns only the bytes that go before the pixels. Exactly frameBytes bytes of pixel data must
// follow, as both sizes already count them. Negative times become 0.
std::vector<uint8_t> matroskaFrameHeader(int64_t microseconds, size_t frameBytes) {
    Bytes time, out;
    putUint(time, kClusterTime, static_cast<uint64_t>(std::max<int64_t>(microseconds, 0)));
    const uint64_t blockSize = 4 + frameBytes;  // track 1, relative time 0, keyframe flag
    putId(out, kCluster);
    // For time 40000 and a 12-byte frame, the time element takes 1 + 8 + 2 = 11 bytes and the
    // block content 16, so the cluster size is 11 + 9 + 16 = 36.
    putSize(out, time.size() + 1 + 8 + blockSize);  // the block: ID, size, content
    out.insert(out.end(), time.begin(), time.end());
    putId(out, kSimpleBlock);
    putSize(out, blockSize);
    out.insert(out.end(), {0x81, 0x00, 0x00, 0x80});
    return out;
}

bool MatroskaFrameReader::readByte(uint8_t& b) { return source_(&b, 1); }

// The position of the first set bit gives the length: 0x1A is 00011010, so four bytes. The marker
// stays in the value so that it compares equal to the ID constants. `clean` is true only if not
// even the first byte could be read.
bool MatroskaFrameReader::readId(uint32_t& id, bool& clean) {
    uint8_t b;
    clean = false;
    if (!readByte(b)) {
        clean = true;  // the stream ended between elements
        return false;
    }
    int length = 1;
    while (length <= 4 && !(b & (0x80 >> (length - 1)))) ++length;
    if (length > 4) return false;
    id = b;
    for (int i = 1; i < length; ++i) {
        if (!readByte(b)) return false;
        id = (id << 8) | b;
    }
    return true;
}

// Unlike in readId, the marker bit is removed: 40 02 is a two-byte size of 2. A value with all its
// bits set means unknown length, as in the single byte FF or the Segment size written above.
// `consumed` reports the bytes read, for callers that must subtract them.
bool MatroskaFrameReader::readSize(uint64_t& size, bool& unknown, int* consumed) {
    uint8_t b;
    if (!readByte(b)) return false;
    int length = 1;
    while (length <= 8 && !(b & (0x80 >> (length - 1)))) ++length;
    if (length > 8) return false;
    size = b & (0xFF >> length);
    bool allOnes = size == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
        if (!readByte(b)) return false;
        size = (size << 8) | b;
        allOnes = allOnes && b == 0xFF;
    }
    unknown = allOnes;
    if (consumed) *consumed = length;
    return true;
}

// Skips by reading and discarding in pieces of at most 64 KiB, so a large element needs no buffer
// of its own size.
bool MatroskaFrameReader::skip(uint64_t n) {
    scratch_.resize(64 * 1024);
    while (n > 0) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(n, scratch_.size()));
        if (!source_(scratch_.data(), step)) return false;
        n -= step;
    }
    return true;
}

// Reads elements until a block fills `data` with one frame of exactly n bytes. A stream that ends
// between elements returns false with `error` left empty. Cluster time and scale are kept in
// members because they apply to blocks that come later.
bool MatroskaFrameReader::next(uint8_t* data, size_t n, double& seconds, std::string& error) {
    error.clear();
    for (;;) {
        uint32_t id = 0;
        uint64_t size = 0;
        bool clean = false, unknown = false;
        if (!readId(id, clean)) {
            if (!clean) error = "the frame stream was cut inside an element";
            return false;
        }
        if (!readSize(size, unknown)) {
            error = "the frame stream was cut inside an element";
            return false;
        }
        // Containers are entered; their children follow one after another.
        if (id == kSegment || id == kCluster || id == kBlockGroup || id == kInfo) continue;
        // Tested after the containers, which may have unknown length since they are entered and
        // not measured. Elsewhere the size is needed to find the next element.
        if (unknown) {
            error = "an element of unknown length in the frame stream";
            return false;
        }
        if (id == kClusterTime || id == kTimestampScale) {
            // More than eight bytes would not fit the 64-bit value.
            if (size > 8) {
                error = "a malformed timestamp in the frame stream";
                return false;
            }
            uint64_t v = 0;
            for (uint64_t i = 0; i < size; ++i) {
                uint8_t b;
                if (!readByte(b)) return false;
                v = (v << 8) | b;
            }
            if (id == kClusterTime) clusterTime_ = static_cast<int64_t>(v);
            else if (v > 0) timestampScale_ = v;
            continue;
        }
        // Both block kinds begin alike: track number, two bytes of relative time, one byte of
        // flags.
        if (id == kSimpleBlock || id == kBlock) {
            uint64_t track;
            bool unknownTrack;
            int trackBytes = 0;
            uint8_t head[3];
            if (!readSize(track, unknownTrack, &trackBytes) || !source_(head, 3)) {
                error = "the frame stream was cut inside a block";
                return false;
            }
            const uint64_t trackLength = static_cast<uint64_t>(trackBytes);
            // These flag bits mean several frames packed in one block, whose lace sizes would be
            // taken for pixels.
            if (head[2] & 0x06) {
                error = "laced blocks in the frame stream";
                return false;
            }
            // The first test keeps the unsigned subtraction from wrapping. With a one-byte track
            // number and n = 12, size must be 16.
            if (size < trackLength + 3 || size - trackLength - 3 != n) {
                error = "a frame of " + std::to_string(size - std::min<uint64_t>(size, trackLength + 3)) +
                        " bytes where " + std::to_string(n) + " were expected";
                return false;
            }
            if (!source_(data, n)) {
                error = "the frame stream was cut inside a frame";
                return false;
            }
            // The relative time is signed and big-endian, so FF FF means one tick before the
            // cluster time.
            const int16_t relative = static_cast<int16_t>((head[0] << 8) | head[1]);
            // Ticks times nanoseconds per tick, then to seconds: 40000 at scale 1000 is 0.04.
            seconds = double(clusterTime_ + relative) * double(timestampScale_) * 1e-9;
            return true;
        }
        // The EBML header and Tracks are passed over here, so width, height and pixel layout go
        // unread; only the byte count n is checked.
        if (!skip(size)) {
            error = "the frame stream was cut inside an element";
            return false;
        }
    }
}

}  // namespace ffhost
