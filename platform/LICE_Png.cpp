#include "platform/LICE.h"

#include "platform/SafeFile.h"

#include <png.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// libpng reports errors by longjmp to the setjmp in Decode / Encode. Those functions create no
// C++ object of their own after the setjmp; everything they fill lives in the job, whose
// destructor frees the libpng structures and the file on every path.

namespace
{

constexpr png_uint_32 kMaxSidePixels = 16384;
constexpr uint64_t kMaxPixels = uint64_t(1) << 24;

[[noreturn]] void OnPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

struct ReadJob
{
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    std::vector<png_byte> bytes; // decoded image, 4 bytes a pixel: A, R, G, B
    std::vector<png_bytep> rows;

    ~ReadJob()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file)
            std::fclose(file);
    }
};

// Opens a file that starts with the PNG signature and sets up libpng's structures for it.
bool Open(ReadJob& job, const char* path)
{
    if (!path)
        return false;
    job.file = std::fopen(path, "rb");
    png_byte signature[8] = {};
    if (!job.file || std::fread(signature, 1, 8, job.file) != 8 || png_sig_cmp(signature, 0, 8))
        return false;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    return job.info != nullptr;
}

// Reads the chunks before the image data; true when the size is within the limits. Called only
// under a caller's setjmp, to which libpng jumps on an error (this frame holds no object).
bool ReadInfo(ReadJob& job)
{
    png_init_io(job.png, job.file);
    png_set_sig_bytes(job.png, 8);
    png_set_user_limits(job.png, kMaxSidePixels, kMaxSidePixels);
    png_read_info(job.png, job.info);
    job.width = png_get_image_width(job.png, job.info);
    job.height = png_get_image_height(job.png, job.info);
    return uint64_t(job.width) * job.height <= kMaxPixels;
}

bool Decode(ReadJob& job)
{
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    if (!ReadInfo(job))
        return false;

    // Everything becomes 8-bit A, R, G, B: alpha before the colour bytes, or a filler 0xFF there.
    const int bitDepth = png_get_bit_depth(job.png, job.info);
    const int colourType = png_get_color_type(job.png, job.info);
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(job.png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(job.png);
    if (png_get_valid(job.png, job.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(job.png);
    if (bitDepth == 16)
        png_set_strip_16(job.png);
    if (bitDepth < 8)
        png_set_packing(job.png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(job.png);
    png_set_swap_alpha(job.png);
    png_set_filler(job.png, 0xFF, PNG_FILLER_BEFORE);
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);
    if (png_get_rowbytes(job.png, job.info) != size_t(job.width) * 4)
        return false;

    job.bytes.resize(size_t(job.width) * job.height * 4);
    job.rows.resize(job.height);
    for (png_uint_32 y = 0; y < job.height; ++y)
        job.rows[y] = job.bytes.data() + size_t(y) * job.width * 4;
    png_read_image(job.png, job.rows.data());
    png_read_end(job.png, nullptr); // a file cut before IEND is broken
    return true;
}

bool ReadHeader(ReadJob& job)
{
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    return ReadInfo(job);
}

struct WriteJob
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> pixels; // 4 bytes a pixel: R, G, B, A
    std::vector<png_bytep> rows;
    std::vector<unsigned char>* out = nullptr;

    ~WriteJob()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

void AppendToJob(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
void FlushNothing(png_structp) {}

bool Encode(WriteJob& job, png_uint_32 width, png_uint_32 height)
{
    if (setjmp(png_jmpbuf(job.png)))
        return false;
    png_set_write_fn(job.png, job.out, AppendToJob, FlushNothing);
    png_set_IHDR(job.png, job.info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job.png, job.info);
    png_write_image(job.png, job.rows.data());
    png_write_end(job.png, nullptr);
    return true;
}

} // namespace

std::unique_ptr<LICE_Bitmap> LICE_LoadPNG(const char* path)
{
    ReadJob job;
    if (!Open(job, path) || !Decode(job))
        return nullptr;

    auto bitmap = std::make_unique<LICE_Bitmap>(int(job.width), int(job.height));
    uint32_t* out = bitmap->Pixels().data();
    for (size_t i = 0; i < bitmap->Pixels().size(); ++i)
    {
        const png_byte* p = job.bytes.data() + i * 4;
        out[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    return bitmap;
}

bool LICE_ReadPNGSize(const char* path, int& widthPixels, int& heightPixels)
{
    ReadJob job;
    if (!Open(job, path) || !ReadHeader(job))
        return false;
    widthPixels = int(job.width);
    heightPixels = int(job.height);
    return true;
}

bool LICE_EncodePNG(const LICE_Bitmap& bitmap, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    if (bitmap.Width() == 0 || bitmap.Height() == 0)
        return false;
    WriteJob job;
    job.pixels.resize(bitmap.Pixels().size() * 4);
    for (size_t i = 0; i < bitmap.Pixels().size(); ++i)
    {
        const uint32_t p = bitmap.Pixels()[i];
        png_byte* b = job.pixels.data() + i * 4;
        b[0] = png_byte(p >> 8);
        b[1] = png_byte(p >> 16);
        b[2] = png_byte(p >> 24);
        b[3] = png_byte(p);
    }
    job.rows.resize(size_t(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y)
        job.rows[size_t(y)] = job.pixels.data() + size_t(y) * size_t(bitmap.Width()) * 4;
    job.out = &bytes;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    job.info = job.png ? png_create_info_struct(job.png) : nullptr;
    const bool ok =
        job.info && Encode(job, png_uint_32(bitmap.Width()), png_uint_32(bitmap.Height()));
    if (!ok)
        bytes.clear();
    return ok;
}

bool LICE_WritePNG(const char* path, const LICE_Bitmap& bitmap)
{
    std::vector<unsigned char> bytes;
    return path && LICE_EncodePNG(bitmap, bytes) &&
           WriteFileAtomically(path, bytes.data(), bytes.size());
}
