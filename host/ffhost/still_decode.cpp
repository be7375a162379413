// SPDX-License-Identifier: MIT
#include "still_decode.h"

// libpng and libjpeg report errors through longjmp. The functions that call
// setjmp keep no C++ object of their own: everything that must survive an
// error lives in the caller's objects, so no destructor is ever skipped.
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace ffhost {

namespace {

using Status = StillDecode::Status;

// Sizes the frame, or false when the memory cannot be had.
bool allocate(Frame& out, uint32_t w, uint32_t h, uint32_t bpp) noexcept {
    try {
        out = Frame(w, h, bpp);
        return true;
    } catch (const std::bad_alloc&) {
        out = Frame();
        return false;
    }
}

bool overLimit(uint64_t w, uint64_t h, uint64_t maxPixels) { return w == 0 || h == 0 || w * h > maxPixels; }

uint32_t bigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// ---------------------------------------------------------------------------
// PNG

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Walks the chunks before the first IDAT: an acTL chunk there with more than
// one frame makes the file an animated PNG. The file is left where it was.
bool isAnimatedPng(std::FILE* f) {
    const long start = std::ftell(f);
    bool animated = false;
    unsigned char head[8];
    if (std::fread(head, 1, 8, f) == 8) {
        for (int chunks = 0; chunks < 10000; ++chunks) {
            if (std::fread(head, 1, 8, f) != 8) break;
            const uint32_t length = bigEndian32(head);
            if (length > 0x7FFFFFFFu || std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0)
                break;
            if (std::memcmp(head + 4, "acTL", 4) == 0) {
                unsigned char counts[8];
                animated = length >= 8 && std::fread(counts, 1, 8, f) == 8 && bigEndian32(counts) > 1;
                break;
            }
            if (std::fseek(f, long(length) + 4, SEEK_CUR) != 0) break;
        }
    }
    std::fseek(f, start, SEEK_SET);
    return animated;
}

struct PngErrors {
    std::jmp_buf jump;
    char message[200];
};

void pngError(png_structp png, png_const_charp message) {
    auto* e = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", message ? message : "unknown error");
    std::longjmp(e->jump, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Everything the PNG decoder keeps across a longjmp.
struct PngJob {
    std::FILE* file;
    uint32_t bpp;
    uint64_t maxPixels;
    Frame* out;
    std::vector<png_bytep> rows;
    StillDecode result;
    PngErrors errors;
};

// Returns with job.result filled in; png and info are the caller's to free.
void readPng(png_structp png, png_infop info, PngJob& job) {
    if (setjmp(job.errors.jump)) {
        job.result.status = Status::Corrupt;
        job.result.fault = job.errors.message;
        return;
    }
    png_init_io(png, job.file);
    // Damage that libpng would pass over (such as too little image data) is an error.
    png_set_benign_errors(png, 0);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);  // the pixel limit below decides
    png_set_chunk_malloc_max(png, 16u << 20);          // text and profile chunks
    png_read_info(png, info);
    const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    job.result.width = w;
    job.result.height = h;
    if (overLimit(w, h, job.maxPixels)) {
        job.result.status = Status::TooLarge;
        return;
    }
    // Whatever the file holds becomes 8-bit blue, green, red (, alpha).
    png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (job.bpp == 4)
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    else
        png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(w) * job.bpp) {
        job.result.status = Status::Corrupt;
        job.result.fault = "unexpected pixel layout";
        return;
    }
    if (!allocate(*job.out, w, h, job.bpp)) {
        job.result.status = Status::NoMemory;
        return;
    }
    try {
        job.rows.resize(h);
    } catch (const std::bad_alloc&) {
        job.result.status = Status::NoMemory;
        return;
    }
    for (uint32_t y = 0; y < h; ++y) job.rows[y] = job.out->pixels.data() + size_t(y) * w * job.bpp;
    png_read_image(png, job.rows.data());
    png_read_end(png, nullptr);  // the rest of the file up to IEND, checksums included
    job.result.status = Status::Decoded;
}

StillDecode decodePng(std::FILE* f, uint32_t bpp, uint64_t maxPixels, Frame& out) {
    PngJob job{f, bpp, maxPixels, &out, {}, {}, {}};
    job.result.format = "PNG";
    if (isAnimatedPng(f)) {
        job.result.status = Status::Animated;
        return job.result;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.errors, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        job.result.status = Status::NoMemory;
        return job.result;
    }
    readPng(png, info, job);
    png_destroy_read_struct(&png, &info, nullptr);
    if (job.result.status != Status::Decoded) out = Frame();
    return job.result;
}

// ---------------------------------------------------------------------------
// JPEG

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    cinfo->err->format_message(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// A warning (premature end of data, corrupt data skipped) means the picture
// is not what the file should hold: it is an error here.
void jpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0) jpegError(cinfo);
}

// A progressive JPEG may have any number of scans, each a pass over the whole
// image: thousands of tiny ones are a way to keep a decoder busy for hours.
constexpr int kMaxJpegScans = 1000;

void jpegProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > kMaxJpegScans) {
        auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
        std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxJpegScans);
        std::longjmp(e->jump, 1);
    }
}

struct JpegJob {
    std::FILE* file;
    uint32_t bpp;
    uint64_t maxPixels;
    Frame* out;
    std::vector<uint8_t> cmykRow;
    StillDecode result;
    JpegErrors errors;
    jpeg_progress_mgr progress;
};

void readJpeg(jpeg_decompress_struct& cinfo, JpegJob& job) {
    if (setjmp(job.errors.jump)) {
        job.result.status = Status::Corrupt;
        job.result.fault = job.errors.message;
        return;
    }
    jpeg_create_decompress(&cinfo);
    job.progress.progress_monitor = jpegProgress;
    cinfo.progress = &job.progress;
    jpeg_stdio_src(&cinfo, job.file);
    jpeg_read_header(&cinfo, TRUE);
    job.result.width = cinfo.image_width;
    job.result.height = cinfo.image_height;
    if (overLimit(cinfo.image_width, cinfo.image_height, job.maxPixels)) {
        job.result.status = Status::TooLarge;
        return;
    }
    // libjpeg-turbo writes blue-green-red(-alpha) itself; CMYK (and YCCK,
    // which it turns into CMYK) is converted below, Adobe's inverted form.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : (job.bpp == 4 ? JCS_EXT_BGRA : JCS_EXT_BGR);
    jpeg_start_decompress(&cinfo);
    const uint32_t w = cinfo.output_width, h = cinfo.output_height;
    if (overLimit(w, h, job.maxPixels) || uint32_t(cinfo.output_components) != (cmyk ? 4u : job.bpp)) {
        job.result.status = Status::Corrupt;
        job.result.fault = "unexpected output layout";
        return;
    }
    if (!allocate(*job.out, w, h, job.bpp)) {
        job.result.status = Status::NoMemory;
        return;
    }
    if (cmyk) {
        try {
            job.cmykRow.resize(size_t(w) * 4);
        } catch (const std::bad_alloc&) {
            job.result.status = Status::NoMemory;
            return;
        }
    }
    while (cinfo.output_scanline < h) {
        uint8_t* row = job.out->pixels.data() + size_t(cinfo.output_scanline) * w * job.bpp;
        JSAMPROW target = cmyk ? job.cmykRow.data() : row;
        if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) {
            job.result.status = Status::Corrupt;
            job.result.fault = "image data ends early";
            return;
        }
        if (cmyk) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* s = &job.cmykRow[size_t(x) * 4];
                uint8_t* d = row + size_t(x) * job.bpp;
                d[0] = uint8_t((s[2] * s[3] + 127) / 255);
                d[1] = uint8_t((s[1] * s[3] + 127) / 255);
                d[2] = uint8_t((s[0] * s[3] + 127) / 255);
                if (job.bpp == 4) d[3] = 255;
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    job.result.status = Status::Decoded;
}

StillDecode decodeJpeg(std::FILE* f, uint32_t bpp, uint64_t maxPixels, Frame& out) {
    JpegJob job{f, bpp, maxPixels, &out, {}, {}, {}, {}};
    job.result.format = "JPEG";
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&job.errors.base);
    job.errors.base.error_exit = jpegError;
    job.errors.base.emit_message = jpegMessage;
    readJpeg(cinfo, job);
    jpeg_destroy_decompress(&cinfo);
    if (job.result.status != Status::Decoded) out = Frame();
    return job.result;
}

}  // namespace

StillDecode decodeStill(std::FILE* file, uint32_t bytesPerPixel, uint64_t maxPixels, Frame& out) {
    const long start = std::ftell(file);
    unsigned char magic[8] = {};
    const size_t got = std::fread(magic, 1, sizeof magic, file);
    std::fseek(file, start, SEEK_SET);
    if (got == 8 && std::memcmp(magic, kPngSignature, 8) == 0) return decodePng(file, bytesPerPixel, maxPixels, out);
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return decodeJpeg(file, bytesPerPixel, maxPixels, out);
    return StillDecode{};
}

}  // namespace ffhost
