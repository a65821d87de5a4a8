// PNG decoding and writing of the drawing kit. Fixtures are written here with libpng directly.

#include "platform/LICE.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// A fresh folder for one test, removed afterwards.
struct ScratchFolder
{
    // Owned by this object: the destructor removes the folder with all that is in it, so paths
    // below it are good only while the object lives.
    std::filesystem::path path;

    // The test's name keeps tests within one process apart, and the process id keeps parallel runs
    // apart. What an earlier process with the same id left behind is cleared first, because some
    // tests count the entries in the folder. Failure to clear or create the folder throws and ends
    // the test.
    explicit ScratchFolder(const std::string& name)
    {
        const char* root = std::getenv("KESTROVANE_TEST_TMP");
        path = root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
        path /= "lice-png-" + name + "-" + std::to_string(getpid());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program.
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // A copy would remove the folder while the first object still uses it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// A file that cannot be opened gives an empty vector. The stream buffer iterator passes bytes
// through unchanged, whitespace included.
std::vector<unsigned char> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Replaces what the file held, so a test can reuse one name for many cases. The stream closes on
// return, and the bytes are on file before the loader opens it.
void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// An image as PNG stores it: rows of packed, big-endian samples.
struct Fixture
{
    const char* name;
    int width, height, bitDepth, colourType;
    // Each row starts on a new byte. Samples smaller than a byte fill it from the high bits down,
    // and the unused low bits of the last byte are padding.
    std::vector<unsigned char> samples;
    std::vector<IColor> expected; // decoded pixels, top row first
    std::vector<png_color> palette = {};
    std::vector<png_byte> paletteAlpha = {}; // tRNS of a palette image
    bool keyColour = false;                  // tRNS of a gray or RGB image
    // Read only when keyColour is set, since an all-zero key is itself a valid colour.
    png_color_16 key = {};
    // The samples are listed in plain row order here too; libpng sorts them into passes when
    // writing.
    bool interlaced = false;
};

// Returns false when the file cannot be opened, when the sample count does not fit the size, or
// when libpng reports an error. The write struct and the file are released on the same path
// whether writing worked or not.
bool WriteFixture(const std::filesystem::path& path, const Fixture& f)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Palette and gray images have one sample per pixel.
    const int channels = f.colourType == PNG_COLOR_TYPE_RGB          ? 3
                         : f.colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : f.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                     : 1;
    // Rounded up to whole bytes: five pixels of 2 bits are 10 bits, and (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = (size_t(f.width) * channels * f.bitDepth + 7) / 8;
    std::vector<png_bytep> rows(size_t(f.height));
    // libpng takes row pointers to non-const bytes, so it is given a copy. Both vectors are built
    // before setjmp, so a jump back does not skip their destructors.
    std::vector<unsigned char> samples = f.samples;
    for (int y = 0; y < f.height; ++y)
        rows[size_t(y)] = samples.data() + size_t(y) * rowBytes;
    // volatile: it is read after libpng may have jumped back to the setjmp.
    volatile bool ok = samples.size() == rowBytes * size_t(f.height);
    // libpng reports an error by jumping back to this point with a nonzero value, which leads to
    // the else branch. A wrong sample count goes there directly, before libpng could read past the
    // end of the rows.
    if (ok && !setjmp(png_jmpbuf(png)))
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(f.width), png_uint_32(f.height), f.bitDepth,
                     f.colourType, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!f.palette.empty())
            png_set_PLTE(png, info, f.palette.data(), int(f.palette.size()));
        // The list may be shorter than the palette; entries without an alpha are opaque.
        if (!f.paletteAlpha.empty())
            png_set_tRNS(png, info, f.paletteAlpha.data(), int(f.paletteAlpha.size()), nullptr);
        if (f.keyColour)
            png_set_tRNS(png, info, nullptr, 0, &f.key);
        png_write_info(png, info);
        // Writes the whole image, with the passes of an interlaced one handled inside the call.
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    }
    else
        ok = false;
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

// A gray key needs only the first argument. For an RGB key the gray value is passed as 0 and the
// three colours follow.
png_color_16 Key(png_uint_16 gray, png_uint_16 r = 0, png_uint_16 g = 0, png_uint_16 b = 0)
{
    png_color_16 key = {};
    key.gray = gray;
    key.red = r;
    key.green = g;
    key.blue = b;
    return key;
}

// One small image per way of storing pixels, with its decoded colours written out by hand. Packed
// samples read from the high bits: 0xE4 is 11 10 01 00, so palette entries 3, 2, 1, 0. Small gray
// depths are stretched to the full range, so 4-bit 5 becomes 5 * 17 = 85. 16-bit samples lose
// their low byte without rounding: 0x12FF gives 0x12. A key colour matches exactly, so gray 77
// turns transparent while 78 stays opaque, and the matched pixel keeps its colour.
std::vector<Fixture> Fixtures()
{
    using C = IColor;
    // Four entries, enough for each value a 2-bit index can take. The first fixture gives alphas
    // for two of them, so its third pixel must come out opaque.
    const std::vector<png_color> palette = {{10, 20, 30}, {200, 100, 50}, {1, 2, 3}, {7, 8, 9}};
    // clang-format off
    return {
        {"palette with tRNS", 3, 1, 8, PNG_COLOR_TYPE_PALETTE, {0, 1, 2},
         {C(255, 10, 20, 30), C(128, 200, 100, 50), C(255, 1, 2, 3)}, palette, {255, 128}},
        {"palette 2-bit packed", 5, 1, 2, PNG_COLOR_TYPE_PALETTE, {0xE4, 0xC0},
         {C(255, 7, 8, 9), C(255, 1, 2, 3), C(255, 200, 100, 50), C(255, 10, 20, 30),
          C(255, 7, 8, 9)}, palette},
        {"gray 8-bit", 3, 1, 8, PNG_COLOR_TYPE_GRAY, {0, 77, 255},
         {C(255, 0, 0, 0), C(255, 77, 77, 77), C(255, 255, 255, 255)}},
        {"gray 1-bit packed", 9, 1, 1, PNG_COLOR_TYPE_GRAY, {0xB0, 0x80},
         {C(255, 255, 255, 255), C(255, 0, 0, 0), C(255, 255, 255, 255), C(255, 255, 255, 255),
          C(255, 0, 0, 0), C(255, 0, 0, 0), C(255, 0, 0, 0), C(255, 0, 0, 0),
          C(255, 255, 255, 255)}},
        {"gray 4-bit", 2, 1, 4, PNG_COLOR_TYPE_GRAY, {0xF5},
         {C(255, 255, 255, 255), C(255, 85, 85, 85)}},
        {"gray with alpha", 2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {77, 128, 255, 0},
         {C(128, 77, 77, 77), C(0, 255, 255, 255)}},
        {"gray 16-bit keeps the high byte", 1, 1, 16, PNG_COLOR_TYPE_GRAY, {0x12, 0xFF},
         {C(255, 0x12, 0x12, 0x12)}},
        {"gray with key colour", 2, 1, 8, PNG_COLOR_TYPE_GRAY, {77, 78},
         {C(0, 77, 77, 77), C(255, 78, 78, 78)}, {}, {}, true, Key(77)},
        {"rgb gets filler 0xFF", 2, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 250, 251, 252},
         {C(255, 1, 2, 3), C(255, 250, 251, 252)}},
        {"rgb with key colour", 2, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 4, 5, 6},
         {C(255, 1, 2, 3), C(0, 4, 5, 6)}, {}, {}, true, Key(0, 4, 5, 6)},
        {"rgba", 2, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {1, 2, 3, 4, 5, 6, 7, 0},
         {C(4, 1, 2, 3), C(0, 5, 6, 7)}},
        {"rgb 16-bit", 1, 1, 16, PNG_COLOR_TYPE_RGB, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
         {C(255, 0x12, 0x56, 0x9A)}},
        {"rgba 16-bit", 1, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA,
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFE, 0xDC}, {C(0xFE, 0x12, 0x56, 0x9A)}},
        {"rows top first", 1, 2, 8, PNG_COLOR_TYPE_RGB, {1, 1, 1, 2, 2, 2},
         {C(255, 1, 1, 1), C(255, 2, 2, 2)}},
        {"interlaced rgba", 3, 3, 8, PNG_COLOR_TYPE_RGB_ALPHA,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35},
         {C(3, 0, 1, 2), C(7, 4, 5, 6), C(11, 8, 9, 10), C(15, 12, 13, 14), C(19, 16, 17, 18),
          C(23, 20, 21, 22), C(27, 24, 25, 26), C(31, 28, 29, 30), C(35, 32, 33, 34)},
         {}, {}, false, {}, true},
    };
    // clang-format on
}

// A valid 2 x 2 RGBA image, for the corruption tests.
std::vector<unsigned char> SmallPngBytes(const std::filesystem::path& dir)
{
    // The expected colours stay empty because the callers need only the bytes of a file that
    // loads.
    const Fixture f{"small",
                    2,
                    2,
                    8,
                    PNG_COLOR_TYPE_RGB_ALPHA,
                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                    {}};
    // The file stays in the folder, and callers load it again under this name.
    const std::filesystem::path path = dir / "small.png";
    EXPECT_TRUE(WriteFixture(path, f));
    return ReadBytes(path);
}

// Adds one PNG chunk: the length, the four letters of the type, the data and a CRC. It allows
// headers that do not match their image data. The type must have at least four characters.
void AppendChunk(std::vector<unsigned char>& out, const char* type,
                 const std::vector<unsigned char>& data)
{
    // PNG numbers are big-endian, so the highest byte goes first: 13 becomes 0, 0, 0, 13.
    auto put32 = [&out](uint32_t v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back((unsigned char)(v >> shift));
    };
    // The length counts the data alone, while the CRC below covers the type and the data but not
    // the length.
    put32(uint32_t(data.size()));
    std::vector<unsigned char> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

} // namespace

TEST(LICE_LoadPNG, DecodesEveryColourTypeToPixelWords)
{
    const ScratchFolder scratch("decode");
    const std::filesystem::path& dir = scratch.path;
    for (const Fixture& f : Fixtures())
    {
        SCOPED_TRACE(f.name);
        // Each fixture overwrites the one before it.
        const std::filesystem::path path = dir / "fixture.png";
        ASSERT_TRUE(WriteFixture(path, f));
        const std::unique_ptr<LICE_Bitmap> bitmap = LICE_LoadPNG(path.c_str());
        ASSERT_NE(bitmap, nullptr);
        ASSERT_EQ(bitmap->Width(), f.width);
        ASSERT_EQ(bitmap->Height(), f.height);
        // Pixels are numbered row by row: in the 3 x 3 image, number 5 is column 2 of row 1.
        for (int i = 0; i < f.width * f.height; ++i)
            EXPECT_EQ(bitmap->Pixel(i % f.width, i / f.width),
                      PixelFromColor(f.expected[size_t(i)]))
                << "pixel " << i;
    }
}

TEST(LICE_LoadPNG, ReturnsNullForMissingEmptyOrGarbageFiles)
{
    const ScratchFolder scratch("garbage");
    const std::filesystem::path& dir = scratch.path;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::vector<unsigned char> garbage(300);
    for (unsigned char& b : garbage)
        b = (unsigned char)(random() & 0xFF);
    std::vector<unsigned char> signedGarbage = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Copied before the garbage is appended, so that this case holds the signature and nothing
    // more.
    std::vector<unsigned char> signature = signedGarbage;
    signedGarbage.insert(signedGarbage.end(), garbage.begin(), garbage.end());

    EXPECT_EQ(LICE_LoadPNG((dir / "missing.png").c_str()), nullptr);
    EXPECT_EQ(LICE_LoadPNG(nullptr), nullptr);
    // On Linux a folder can be opened for reading and fails only at the first read, so a
    // successful open is not enough.
    EXPECT_EQ(LICE_LoadPNG(dir.c_str()), nullptr); // a folder
    // The garbage after a proper signature gets past the first check and reaches the chunk parser.
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases = {
        {"empty", {}},
        {"signature only", signature},
        {"garbage", garbage},
        {"signature then garbage", signedGarbage}};
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE(name);
        WriteBytes(dir / "bad.png", bytes);
        EXPECT_EQ(LICE_LoadPNG((dir / "bad.png").c_str()), nullptr);
    }
}

TEST(LICE_LoadPNG, ReturnsNullForEveryTruncation)
{
    const ScratchFolder scratch("truncated");
    const std::filesystem::path& dir = scratch.path;
    const std::vector<unsigned char> bytes = SmallPngBytes(dir);
    // The whole file must load first, or the nulls below would prove nothing about the cut.
    ASSERT_NE(LICE_LoadPNG((dir / "small.png").c_str()), nullptr);
    // The lengths run from an empty file to one that lacks only the last byte of the closing
    // chunk's CRC, so the loader has to read to the very end and not stop once it has the pixels.
    for (size_t length = 0; length < bytes.size(); ++length)
    {
        SCOPED_TRACE(length);
        WriteBytes(dir / "cut.png",
                   std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(length)));
        EXPECT_EQ(LICE_LoadPNG((dir / "cut.png").c_str()), nullptr);
    }
}

TEST(LICE_LoadPNG, ReturnsNullForEveryCorruptedByte)
{
    // Every byte after the signature is covered by a chunk length, name or CRC.
    const ScratchFolder scratch("corrupt");
    const std::filesystem::path& dir = scratch.path;
    const std::vector<unsigned char> bytes = SmallPngBytes(dir);
    // Starts after the eight signature bytes.
    for (size_t i = 8; i < bytes.size(); ++i)
    {
        SCOPED_TRACE(i);
        std::vector<unsigned char> broken = bytes;
        // Inverting the bits changes the byte whatever its value. The copy is made anew in each
        // round, so exactly one byte is wrong at a time.
        broken[i] ^= 0xFF;
        WriteBytes(dir / "broken.png", broken);
        EXPECT_EQ(LICE_LoadPNG((dir / "broken.png").c_str()), nullptr);
    }
}

TEST(LICE_LoadPNG, RejectsHugeDimensionsWithoutAllocating)
{
    const ScratchFolder scratch("huge");
    const std::filesystem::path& dir = scratch.path;
    // The cases differ in what is too large. 16385 x 1 has few pixels but one long side, just
    // above 16384. 4096 x 4097 has shorter sides but one row more than 4096 * 4096 pixels. 100000
    // x 100000 is ten thousand million pixels, a product that does not fit in 32 bits.
    const std::pair<uint32_t, uint32_t> sizes[] = {{100000, 100000}, {16385, 1}, {4096, 4097}};
    for (const auto& [w, h] : sizes)
    {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // The file is put together by hand: WriteFixture would need all the rows in memory, 40 GB
        // for the largest case.
        std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<unsigned char> header;
        for (uint32_t v : {w, h})
            for (int shift = 24; shift >= 0; shift -= 8)
                header.push_back((unsigned char)(v >> shift));
        // Bit depth 8, the colour type, then compression, filter and interlace methods of 0. With
        // the two sizes this makes the 13 bytes of an IHDR chunk.
        header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0});
        AppendChunk(bytes, "IHDR", header);
        AppendChunk(bytes, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
        AppendChunk(bytes, "IEND", {});
        WriteBytes(dir / "huge.png", bytes);
        EXPECT_EQ(LICE_LoadPNG((dir / "huge.png").c_str()), nullptr);
    }
}

TEST(LICE_ReadPNGSize, GivesTheHeaderSizeWhereLoadingCouldStart)
{
    const ScratchFolder scratch("size");
    const std::filesystem::path& dir = scratch.path;
    const std::vector<unsigned char> bytes = SmallPngBytes(dir);
    // No header can give -1, so these values show whether the call wrote to them.
    int w = -1, h = -1;
    ASSERT_TRUE(LICE_ReadPNGSize((dir / "small.png").c_str(), w, h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // Only the chunks before the image data are read: a file cut inside that data still gives its
    // size, though decoding refuses it.
    const std::string text(bytes.begin(), bytes.end());
    // Finds the chunk's type letters, not its start: the length stands four bytes earlier.
    const size_t imageData = text.find("IDAT");
    ASSERT_NE(imageData, std::string::npos);
    // Six bytes on from the type's first letter keeps the four letters and two bytes of data.
    WriteBytes(dir / "cut.png",
               std::vector<unsigned char>(bytes.begin(), bytes.begin() + long(imageData + 6)));
    EXPECT_TRUE(LICE_ReadPNGSize((dir / "cut.png").c_str(), w, h));
    EXPECT_EQ(LICE_LoadPNG((dir / "cut.png").c_str()), nullptr);
    // Whatever the header cannot give is refused, and the sizes are left alone.
    w = h = -1;
    // 20 bytes hold the signature (8), the chunk length (4), its type (4) and the width (4), so
    // the cut falls just before the height. A width alone must not reach the caller.
    WriteBytes(dir / "short.png", std::vector<unsigned char>(bytes.begin(), bytes.begin() + 20));
    EXPECT_FALSE(LICE_ReadPNGSize((dir / "short.png").c_str(), w, h));
    EXPECT_FALSE(LICE_ReadPNGSize((dir / "missing.png").c_str(), w, h));
    EXPECT_FALSE(LICE_ReadPNGSize(nullptr, w, h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
}

TEST(LICE_WritePNG, RoundTripsEveryPixelWord)
{
    const ScratchFolder scratch("roundtrip");
    const std::filesystem::path& dir = scratch.path;
    LICE_Bitmap bitmap(5, 3);
    // Alpha is 0 in the first column while the colours there are not, so the file must keep the
    // colour of fully transparent pixels. No channel passes 255: the largest values are alpha 240
    // and blue 255.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            bitmap.SetPixel(x, y,
                            PixelFromColor(IColor(x * 60, y * 100 + 3, x * 7 + y, 255 - x * 50)));
    const std::filesystem::path path = dir / "out.png";
    ASSERT_TRUE(LICE_WritePNG(path.c_str(), bitmap));
    const std::unique_ptr<LICE_Bitmap> back = LICE_LoadPNG(path.c_str());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Width(), 5);
    ASSERT_EQ(back->Height(), 3);
    EXPECT_EQ(back->Pixels(), bitmap.Pixels());

    // Overwriting leaves only the new file, with no temporary beside it.
    LICE_Bitmap other(2, 2, IColor(255, 9, 8, 7));
    ASSERT_TRUE(LICE_WritePNG(path.c_str(), other));
    EXPECT_EQ(LICE_LoadPNG(path.c_str())->Pixels(), other.Pixels());
    // Counts the folder's entries; the scratch folder started empty.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST(LICE_WritePNG, FailsWithoutLeavingAFile)
{
    const ScratchFolder scratch("writefail");
    const std::filesystem::path& dir = scratch.path;
    LICE_Bitmap bitmap(2, 2, IColor(255, 1, 2, 3));
    // The missing folder is not created for the caller.
    EXPECT_FALSE(LICE_WritePNG((dir / "no-such-folder" / "out.png").c_str(), bitmap));
    // A bitmap without columns has no pixels to store and is refused, although its height is 4.
    EXPECT_FALSE(LICE_WritePNG((dir / "empty.png").c_str(), LICE_Bitmap(0, 4)));
    EXPECT_FALSE(LICE_WritePNG(nullptr, bitmap));
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(LICE_WritePNG((dir / "folder").c_str(), bitmap)); // rename over a folder fails
    // The one entry is the folder made above, so the refused calls left neither an output file nor
    // a temporary one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}
