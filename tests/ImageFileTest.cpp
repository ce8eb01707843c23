/*
 * Exercises the image readers and writers. They are tested against files written by the code
 * itself, files built with libpng or byte by byte, and files made by ImageMagick's convert,
 * checking pixel layout, row flipping, resampling, stderr messages, descriptor release and the
 * removal of unfinished files. Each fixture gets its own temporary directory, and TestImage owns
 * the pixel buffer that make_image or a reader fills. Readers return 0 or -1 and writers return
 * true or false, and each failure is expected to name the file on stderr.
 */
#include "resources/ImageFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Returning an AssertionResult lets a failed check print both strings, not just false.
testing::AssertionResult contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << text << "\" does not contain \"" << part << "\"";
}

// An image owning its buffer for the test's lifetime; pixel (x, y) in buffer order.
struct TestImage {
    // The destructor frees pixels with delete[], so whatever buffer make_image or a reader stores
    // here must come from new[].
    Image image;
    TestImage(int width, int height, int channels) { make_image(image, width, height, channels); }
    TestImage() = default;
    ~TestImage() { delete[] image.pixels; }
    // The y factor is widened to size_t before multiplying by rowBytes. For example, (2, 1) in a
    // 4x2 RGB image is 1 * 12 + 2 * 3 = 18.
    uint8_t* at(int x, int y) {
        return image.pixels + static_cast<size_t>(y) * image.rowBytes + x * image.bytesPerPixel;
    }
};

// Every sample differs, so any misplaced row, pixel or component shows.
void fillPattern(Image& image) {
    // Because 7 is odd, i * 7 + 3 only repeats after 256 bytes, so within any 256-byte span every
    // byte is distinct.
    for (int i = 0; i < image.rowBytes * image.height; ++i)
        image.pixels[i] = static_cast<uint8_t>(i * 7 + 3);
}

std::vector<uint8_t> bytesOf(const Image& image) {
    // The copy covers rowBytes * height bytes, so any padding at the end of a row is compared too.
    return std::vector<uint8_t>(image.pixels, image.pixels + image.rowBytes * image.height);
}

// Writes a PNG with libpng directly, for colour types and depths write_png never makes.
void writeRawPng(const std::string& path, int width, int height, int bitDepth, int colourType,
                 const std::vector<uint8_t>& rows, int rowBytes, bool interlaced = false) {
    // rows holds height rows of rowBytes bytes each, already packed at the file's bit depth.
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A palette image needs a PLTE chunk. Two entries are enough for the 1-bit indices used below:
    // 0 is red and 1 is blue.
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, palette, 2);
    }
    png_write_info(png, info);
    std::vector<png_bytep> pointers(height);
    // libpng's row pointer type is non-const, but writing only reads the rows.
    for (int y = 0; y < height; ++y) pointers[y] = const_cast<uint8_t*>(rows.data()) + y * rowBytes;
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

std::string bigEndian32(uint32_t value) {
    // The most significant byte comes first, as PNG stores lengths and CRCs. For example, 60000
    // becomes 00 00 EA 60.
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string pngChunk(const char* type, const std::string& data) {
    const std::string body = type + data;
    // The CRC covers the chunk type and data but not the length. zlib's crc32 is the same CRC that
    // PNG uses.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return bigEndian32(uint32_t(data.size())) + body + bigEndian32(uint32_t(crc));
}

// A well-formed RGBA PNG header announcing `width` x `height`, with no pixel data.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
    // The 13 IHDR bytes are width, height, bit depth 8, colour type 6 (RGBA), and then zero for
    // compression, filter and interlace.
    const std::string header = bigEndian32(width) + bigEndian32(height) + "\x08\x06" +
                               std::string(3, '\0');
    // The empty IDAT means the pixels can never be decoded, so only a size check made before
    // decoding can produce the expected refusal.
    return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + pngChunk("IDAT", "") +
           pngChunk("IEND", "");
}

class ImageFileTest : public testing::Test {
protected:
    // Each test constructs a fresh fixture, so every test writes into its own directory.
    std::string dir = makeTempDir("image");
    std::string path(const std::string& name) { return dir + "/" + name; }
};

TEST_F(ImageFileTest, PngRoundTripKeepsEveryChannelCount) {
    // For a 5-pixel-wide image the row must be exactly 5 * channels bytes, with no padding. With 3
    // channels, for example, that is 15. The false argument asks for rows in file order.
    for (int channels = 1; channels <= 4; ++channels) {
        SCOPED_TRACE(channels);
        TestImage original(5, 3, channels);
        fillPattern(original.image);
        std::string file = path("round" + std::to_string(channels) + ".png");
        ASSERT_TRUE(write_png(file.c_str(), original.image));

        TestImage read;
        ASSERT_EQ(read_png(file.c_str(), read.image, false), 0);
        EXPECT_EQ(read.image.width, 5);
        EXPECT_EQ(read.image.height, 3);
        EXPECT_EQ(read.image.channels, channels);
        EXPECT_EQ(read.image.bytesPerPixel, channels);
        EXPECT_EQ(read.image.rowBytes, 5 * channels);
        EXPECT_EQ(bytesOf(read.image), bytesOf(original.image));
    }
}

TEST_F(ImageFileTest, FlippedPngReadStoresBottomRowFirst) {
    TestImage original(4, 2, 3);
    fillPattern(original.image);
    std::string file = path("flip.png");
    ASSERT_TRUE(write_png(file.c_str(), original.image));

    TestImage read;
    // With the flip argument true, the 12-byte rows of this 4x2 RGB image come back in reverse
    // order.
    ASSERT_EQ(load_image(file.c_str(), read.image, true), 0);
    EXPECT_EQ(read.image.rowBytes, 12);
    // The file's second row comes first.
    EXPECT_EQ(0, std::memcmp(read.at(0, 0), original.at(0, 1), 12));
    EXPECT_EQ(0, std::memcmp(read.at(0, 1), original.at(0, 0), 12));
}

TEST_F(ImageFileTest, FlipImageMirrorsAndKeepsTheMiddle) {
    TestImage image(3, 3, 2);
    fillPattern(image.image);
    std::vector<uint8_t> before = bytesOf(image.image);
    // This reads from the saved copy, where a 3-wide, 2-channel row is 6 bytes.
    auto pixelBefore = [&](int x, int y) {
        return std::vector<uint8_t>(before.begin() + y * 6 + x * 2,
                                    before.begin() + y * 6 + x * 2 + 2);
    };
    auto pixelNow = [&](int x, int y) {
        return std::vector<uint8_t>(image.at(x, y), image.at(x, y) + 2);
    };

    // The first flag reverses the rows and the second reverses the columns, as the checks after
    // each call show. Each flip is undone before the next one, so every check compares against the
    // same starting bytes. With odd sizes, the middle row or column must stay where it is.
    flip_image(image.image, true, false);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelNow(x, y), pixelBefore(x, 2 - y));
    flip_image(image.image, true, false);
    EXPECT_EQ(bytesOf(image.image), before);

    flip_image(image.image, false, true);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelNow(x, y), pixelBefore(2 - x, y));
    flip_image(image.image, false, true);

    flip_image(image.image, true, true);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelNow(x, y), pixelBefore(2 - x, 2 - y));
    flip_image(image.image, true, true);

    flip_image(image.image, false, false);
    EXPECT_EQ(bytesOf(image.image), before);

    // An even width has no middle column. Row 1 starts at byte 16 (4 pixels * 4 channels), so
    // mirrored x = 0 must hold the old pixel at x = 3, which is 12 bytes further on.
    TestImage even(4, 2, 4);
    fillPattern(even.image);
    std::vector<uint8_t> evenBefore = bytesOf(even.image);
    flip_image(even.image, false, true);
    EXPECT_EQ(0, std::memcmp(even.at(0, 1), evenBefore.data() + 16 + 3 * 4, 4));
    EXPECT_EQ(0, std::memcmp(even.at(1, 1), evenBefore.data() + 16 + 2 * 4, 4));
}

TEST_F(ImageFileTest, JpegGreyAndColourRoundTrip) {
    // Top half bright, bottom half dark: flip must swap them, lossy coding must not.
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        TestImage original(16, 16, channels);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                for (int c = 0; c < channels; ++c)
                    original.at(x, y)[c] = y < 8 ? static_cast<uint8_t>(200 + 20 * c) : 30;
        std::string file = path("round" + std::to_string(channels) + ".jpg");
        ASSERT_TRUE(write_jpeg(file.c_str(), original.image, 95));

        TestImage read;
        ASSERT_EQ(load_image(file.c_str(), read.image, false), 0);
        EXPECT_EQ(read.image.width, 16);
        EXPECT_EQ(read.image.height, 16);
        EXPECT_EQ(read.image.channels, channels);
        EXPECT_EQ(read.image.rowBytes, 16 * channels);
        for (int c = 0; c < channels; ++c) {
            // The sampled rows 2 and 13 lie well away from the edge at row 8, so lossy coding near
            // the edge stays out of the check, and 6 is the allowed coding error.
            EXPECT_NEAR(read.at(5, 2)[c], 200 + 20 * c, 6);
            EXPECT_NEAR(read.at(5, 13)[c], 30, 6);
        }

        TestImage flipped;
        ASSERT_EQ(read_jpeg(file.c_str(), flipped.image, true), 0);
        // After flipping, row 13 holds the bright top half. Only channel 0 is checked, which is
        // 200 in both formats.
        EXPECT_NEAR(flipped.at(5, 13)[0], 200, 6);
        EXPECT_NEAR(flipped.at(5, 2)[0], 30, 6);
    }
}

TEST_F(ImageFileTest, LoadImageChoosesTheReaderByEnding) {
    TestImage original(2, 2, 3);
    fillPattern(original.image);
    std::string png = path("x.png");
    ASSERT_TRUE(write_png(png.c_str(), original.image));
    std::string jpg = path("x.jpg");
    ASSERT_TRUE(write_jpeg(jpg.c_str(), original.image, 90));
    // Same bytes under every accepted name: only the ending picks the reader.
    for (const char* name : {"a.PNG", "b.png"}) {
        // Copying the same bytes under each name rules out the content as the reason for the
        // reader's choice.
        writeFileBytes(path(name), readFileBytes(png));
        TestImage read;
        EXPECT_EQ(load_image(path(name).c_str(), read.image, false), 0) << name;
    }
    for (const char* name : {"a.jpeg", "a.JPEG", "a.JPG", "b.jpg"}) {
        writeFileBytes(path(name), readFileBytes(jpg));
        TestImage read;
        EXPECT_EQ(load_image(path(name).c_str(), read.image, false), 0) << name;
    }
    // A PNG named .jpg goes to the JPEG reader, which refuses it.
    writeFileBytes(path("png.jpg"), readFileBytes(png));
    TestImage wrong;
    CaptureStderr();
    // The JPEG reader's refusal must name the file.
    EXPECT_EQ(load_image(path("png.jpg").c_str(), wrong.image, false), -1);
    EXPECT_TRUE(contains(GetCapturedStderr(), path("png.jpg")));

    // The ending match is not fully case-blind: .PNG and .png are accepted, but .Png is refused,
    // as are .bmp and a bare name without a dot. The refusal message must match exactly, and no
    // buffer may be left behind.
    for (const char* name : {"a.Png", "a.bmp", "ng"}) {
        TestImage read;
        std::string full = name[0] == 'n' ? std::string(name) : path(name);
        CaptureStderr();
        EXPECT_EQ(load_image(full.c_str(), read.image, false), -1) << name;
        EXPECT_EQ(GetCapturedStderr(), "couldn't recognize format of " + full + "\n");
        EXPECT_EQ(read.image.pixels, nullptr);
    }
}

TEST_F(ImageFileTest, MissingFilesAreReportedByName) {
    for (const char* name : {"none.png", "none.jpg"}) {
        TestImage read;
        CaptureStderr();
        // Both readers give exactly the same message for a file that cannot be opened.
        EXPECT_EQ(load_image(path(name).c_str(), read.image, true), -1);
        EXPECT_EQ(GetCapturedStderr(), "can't open " + path(name) + "\n");
    }
}

TEST_F(ImageFileTest, CorruptOrTruncatedFilesFailWithoutEndingTheProcess) {
    TestImage original(64, 64, 3);
    fillPattern(original.image);
    std::string png = path("good.png");
    std::string jpg = path("good.jpg");
    ASSERT_TRUE(write_png(png.c_str(), original.image));
    ASSERT_TRUE(write_jpeg(jpg.c_str(), original.image, 90));
    std::string pngBytes = readFileBytes(png);
    std::string jpgBytes = readFileBytes(jpg);

    // The XOR changes the byte whatever its value. It breaks the chunk's CRC and the deflate
    // stream it sits in.
    std::string flippedCrc = pngBytes;
    flippedCrc[48] ^= 0x55;  // inside the compressed pixel data
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"half.png", pngBytes.substr(0, pngBytes.size() / 2)},
        {"header.png", pngBytes.substr(0, 20)},
        {"flipped.png", flippedCrc},
        {"text.png", "this is not a picture at all"},
        {"empty.png", ""},
        {"half.jpg", jpgBytes.substr(0, jpgBytes.size() / 2)},
        {"header.jpg", jpgBytes.substr(0, 30)},
        {"text.jpg", "this is not a picture at all"},
        {"empty.jpg", ""},
    };
    // The libraries' default error handling ends the process, so reaching the next case shows that
    // the reader intercepts those errors. Each case must return -1, name the file and leave pixels
    // null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path(c.name), c.bytes);
        TestImage read;
        CaptureStderr();
        EXPECT_EQ(load_image(path(c.name).c_str(), read.image, true), -1);
        EXPECT_TRUE(contains(GetCapturedStderr(), path(c.name)));
        EXPECT_EQ(read.image.pixels, nullptr);
    }
}

// Every way out of a read, a success included, leaves no descriptor behind: a missing
// file, a library error part-way through the pixels, a refusal before the size is
// known and one after the decoder has started.
TEST_F(ImageFileTest, ReadsReleaseTheirFileOnEveryWayOut) {
    TestImage original(32, 24, 3);
    fillPattern(original.image);
    ASSERT_TRUE(write_png(path("whole.png").c_str(), original.image));
    ASSERT_TRUE(write_jpeg(path("whole.jpg").c_str(), original.image, 90));
    const std::string pngBytes = readFileBytes(path("whole.png"));
    const std::string jpgBytes = readFileBytes(path("whole.jpg"));
    // Removing 30 bytes, more than the 12-byte IEND chunk, makes the data run out while pixels are
    // still being read.
    writeFileBytes(path("cut.png"), pngBytes.substr(0, pngBytes.size() - 30));
    writeFileBytes(path("cut.jpg"), jpgBytes.substr(0, jpgBytes.size() / 2));
    // At 1 bit per pixel, 0x40 gives row 0 the indices 0 and 1, and 0x80 gives row 1 the indices 1
    // and 0. This is a successful read that goes through palette expansion.
    std::vector<uint8_t> indices = {0x40, 0x80};
    writeRawPng(path("palette.png"), 2, 2, 1, PNG_COLOR_TYPE_PALETTE, indices, 1);
    // At 4 bytes per pixel this header announces 60000 * 60000 * 4 = 14.4e9 bytes, which the
    // reader must refuse before allocating.
    writeFileBytes(path("huge.png"), pngHeaderOnly(60000, 60000));
    std::string huge = jpgBytes;
    const size_t frame = huge.find("\xff\xc0");  // baseline frame header: height, then width
    ASSERT_NE(frame, std::string::npos);
    // After the 2-byte marker come a 2-byte length and a 1-byte precision, so height and width
    // start 5 bytes in and take 2 bytes each.
    huge.replace(frame + 5, 4, "\xfd\xe8\xfd\xe8");  // 65000 x 65000
    writeFileBytes(path("huge.jpg"), huge);

    struct Case {
        const char* name;
        int result;
        const char* message;
    } cases[] = {
        {"whole.png", 0, ""},
        {"whole.jpg", 0, ""},
        {"none.png", -1, "can't open"},
        {"none.jpg", -1, "can't open"},
        {"cut.png", -1, "libpng error"},
        {"cut.jpg", -1, "libjpeg error"},
        {"palette.png", 0, ""},
        {"huge.png", -1, "is too large"},
        {"huge.jpg", -1, "is too large"},
    };
    // There are at least the three standard streams, so a count of 2 or less means the counter
    // itself is broken.
    const int before = openDescriptorCount();
    ASSERT_GT(before, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage read;
        CaptureStderr();
        EXPECT_EQ(load_image(path(c.name).c_str(), read.image, true), c.result);
        EXPECT_TRUE(contains(GetCapturedStderr(), c.message));
        // A buffer must be present exactly when the read succeeded.
        EXPECT_EQ(read.image.pixels != nullptr, c.result == 0);
        // The count is checked after every case, so a leak shows up on the case that caused it.
        EXPECT_EQ(openDescriptorCount(), before);
    }
}

// What ImageMagick writes for a picture of one or two colours: a 1-bit palette (the
// single-colour texture), 16 bits when asked to keep depth, and a transparency chunk
// on grey and palette pictures instead of an alpha channel.
TEST_F(ImageFileTest, PngFilesAsImageToolsWriteThemAreExpandedToEightBits) {
    const std::string convert = "/usr/bin/convert";  // ImageMagick (package imagemagick)
    // One pixel of a second colour, made transparent.
    auto clearFirstPixel = [](const char* colour) {
        return std::string(" -fill ") + colour + " -draw 'point 0,0' -transparent " + colour;
    };
    const struct {
        const char* name;  // with ImageMagick's format prefix, if any
        std::string arguments;
        int channels;
        std::vector<uint8_t> first, second;  // pixels (0, 0) and (1, 0)
    } cases[] = {
        {"risti.png", "-size 100x60 xc:#3366cc", 3, {0x33, 0x66, 0xcc}, {0x33, 0x66, 0xcc}},
        {"PNG48:deep.png", "-size 4x2 xc:#3366cc -depth 16", 3, {0x33, 0x66, 0xcc},
         {0x33, 0x66, 0xcc}},
        {"grey-trns.png", "-size 4x2 xc:gray40" + clearFirstPixel("gray80"), 2, {204, 0},
         {102, 255}},
        {"palette-trns.png", "-size 4x2 xc:#3366cc" + clearFirstPixel("red"), 4, {255, 0, 0, 0},
         {0x33, 0x66, 0xcc, 0xff}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        // Without a colon, find returns npos, and npos + 1 wraps to 0. For example, "risti.png"
        // keeps its whole name as the file and gets an empty prefix, while "PNG48:deep.png" splits
        // into "PNG48:" and "deep.png".
        const size_t prefix = name.find(':');
        const std::string file = path(name.substr(prefix + 1));
        std::string output;
        ASSERT_EQ(runCommand(convert + " " + c.arguments + " " +
                                 name.substr(0, prefix + 1) + file,
                             output),
                  0)
            << output;
        TestImage read;
        CaptureStderr();
        // Text streamed into a gtest assertion is only evaluated when it fails, so the next line
        // ends the capture when the read succeeds.
        ASSERT_EQ(read_png(file.c_str(), read.image, false), 0) << GetCapturedStderr();
        GetCapturedStderr();
        // Each expected count reflects the reader's expansion. 16-bit RGB comes back as 3 channels
        // of 8 bits, with 0x3333 becoming 0x33. Grey with a transparency chunk gains an alpha
        // channel, giving 2 channels. The palette with a transparency chunk becomes RGBA.
        EXPECT_EQ(read.image.channels, c.channels);
        EXPECT_EQ(read.image.rowBytes, read.image.width * c.channels);
        EXPECT_EQ(std::vector<uint8_t>(read.at(0, 0), read.at(0, 0) + c.channels), c.first);
        EXPECT_EQ(std::vector<uint8_t>(read.at(1, 0), read.at(1, 0) + c.channels), c.second);
    }
}

// A file that decodes whole despite a warning is used, with the warning printed; one
// whose data ends early is still refused.
TEST_F(ImageFileTest, JpegWarningsArePrintedAndOnlyMissingDataIsRefused) {
    TestImage original(16, 16, 3);
    for (int i = 0; i < original.image.rowBytes * 16; ++i) original.image.pixels[i] = 180;
    ASSERT_TRUE(write_jpeg(path("whole.jpg").c_str(), original.image, 90));
    std::string bytes = readFileBytes(path("whole.jpg"));
    const size_t frame = bytes.find("\xff\xc0");
    ASSERT_NE(frame, std::string::npos);
    // The two inserted bytes sit directly before the frame marker. The decoder reports them as a
    // warning and still decodes the whole image.
    writeFileBytes(path("stray.jpg"), std::string(bytes).insert(frame, "\x12\x34"));
    // Losing the last 100 bytes takes away the end of the scan data, and the reader treats that as
    // an error, not a warning.
    writeFileBytes(path("short.jpg"), bytes.substr(0, bytes.size() - 100));
    const struct {
        const char* name;
        int result;
        const char* message;
    } cases[] = {
        {"stray.jpg", 0, "libjpeg warning: "},
        {"short.jpg", -1, "libjpeg error: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage read;
        CaptureStderr();
        EXPECT_EQ(read_jpeg(path(c.name).c_str(), read.image, false), c.result);
        // Both kinds of message use the form "libjpeg warning: " or "libjpeg error: ", then the
        // path, then ": ".
        EXPECT_TRUE(contains(GetCapturedStderr(), c.message + path(c.name) + ": "));
        if (c.result == 0) {
            // The image was filled with 180 everywhere, so the centre pixel should be close to 180
            // after coding.
            EXPECT_NEAR(read.at(8, 8)[1], 180, 4);
        }
    }
}

TEST_F(ImageFileTest, InterlacedPngReadsLikeAPlainOne) {
    // The sizes 9x7 are not multiples of 8, so the Adam7 passes are uneven and some are partly
    // empty.
    TestImage original(9, 7, 4);
    fillPattern(original.image);
    writeRawPng(path("adam7.png"), 9, 7, 8, PNG_COLOR_TYPE_RGB_ALPHA, bytesOf(original.image),
                original.image.rowBytes, true);
    TestImage read;
    // Reading flipped and then flipping back checks the interlaced path and the reader's flip
    // together.
    ASSERT_EQ(read_png(path("adam7.png").c_str(), read.image, true), 0);
    flip_image(read.image, true, false);
    EXPECT_EQ(bytesOf(read.image), bytesOf(original.image));
}

TEST_F(ImageFileTest, LowBitGreyPngWidensToEightBits) {
    std::vector<uint8_t> bits = {0xA0, 0x50};  // rows 1,0,1 and 0,1,0
    writeRawPng(path("bits.png"), 3, 2, 1, PNG_COLOR_TYPE_GRAY, bits, 1);
    TestImage read;
    ASSERT_EQ(read_png(path("bits.png").c_str(), read.image, false), 0);
    EXPECT_EQ(read.image.channels, 1);
    EXPECT_EQ(read.image.rowBytes, 3);
    // Widening stretches the scale, so each 1 bit becomes 255, not 1.
    EXPECT_EQ(bytesOf(read.image), (std::vector<uint8_t>{255, 0, 255, 0, 255, 0}));
}

TEST_F(ImageFileTest, WritersReportWhatTheyCannotWrite) {
    TestImage image(4, 4, 3);
    fillPattern(image.image);
    // The missing directory means the open fails, and the message must match exactly for both
    // writers.
    std::string nowhere = dir + "/no/such/folder/shot0000.png";
    CaptureStderr();
    EXPECT_FALSE(write_png(nowhere.c_str(), image.image));
    EXPECT_EQ(GetCapturedStderr(), "can't open " + nowhere + "\n");
    std::string nowhereJpg = dir + "/no/such/folder/a.jpg";
    CaptureStderr();
    EXPECT_FALSE(write_jpeg(nowhereJpg.c_str(), image.image, 90));
    EXPECT_EQ(GetCapturedStderr(), "can't open " + nowhereJpg + "\n");

    // A full disk shows up when the file is closed; the device itself stays.
    TestImage big(256, 256, 3);
    fillPattern(big.image);
    CaptureStderr();
    // Writes to /dev/full fail for lack of space. Both writers must report the failure and name
    // the target.
    EXPECT_FALSE(write_png("/dev/full", big.image));
    EXPECT_TRUE(contains(GetCapturedStderr(), "/dev/full"));
    CaptureStderr();
    EXPECT_FALSE(write_jpeg("/dev/full", big.image, 90));
    EXPECT_TRUE(contains(GetCapturedStderr(), "/dev/full"));
    struct stat device;
    // The device still exists afterwards, so a writer may only remove a target that was a plain
    // file.
    EXPECT_EQ(stat("/dev/full", &device), 0);

    TestImage five(2, 2, 5);
    CaptureStderr();
    // PNG accepts at most 4 channels. The refusal must name the count and leave nothing in the
    // file.
    EXPECT_FALSE(write_png(path("five.png").c_str(), five.image));
    EXPECT_TRUE(contains(GetCapturedStderr(), "5 channels"));
    EXPECT_TRUE(readFileBytes(path("five.png")).empty());

    TestImage rgba(2, 2, 4);
    CaptureStderr();
    // JPEG takes only 1 or 3 channels here, so 4 is refused with the path named.
    EXPECT_FALSE(write_jpeg(path("rgba.jpg").c_str(), rgba.image, 90));
    EXPECT_TRUE(contains(GetCapturedStderr(), path("rgba.jpg")));
}

using ImageFileDeathTest = ImageFileTest;

// For the child process of the test below: both writers under a 4 KiB file size limit.
// 0 when both failed and left no file, 2 when one claimed success, 3 when a file stayed.
int writeBothUnderASizeLimit(const std::string& png, const std::string& jpg) {
    alarm(60);  // a writer that never returns fails here, not at the suite's limit
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the child
    const rlimit limit{4096, 4096};
    // Exit code 4 is kept apart from the writers' own outcomes.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
    TestImage noise(256, 256, 3);  // incompressible, far above the limit in either format
    uint32_t seed = 1;
    for (int i = 0; i < noise.image.rowBytes * noise.image.height; ++i) {
        // This is a linear congruential generator. The top byte is taken because the low bits of
        // such a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        noise.image.pixels[i] = uint8_t(seed >> 24);
    }
    // Short-circuit evaluation means a PNG writer that claims success skips the JPEG writer.
    // Either writer succeeding gives 2.
    if (write_png(png.c_str(), noise.image) || write_jpeg(jpg.c_str(), noise.image, 100))
        return 2;
    struct stat info;
    return stat(png.c_str(), &info) == 0 || stat(jpg.c_str(), &info) == 0 ? 3 : 0;
}

// A plain file that a writer could not finish is removed. The size limit stands in for
// a full disk and holds in the child process only.
TEST_F(ImageFileDeathTest, WritersRemoveAPlainFileTheyCouldNotFinish) {
    // The death-test child takes the size limit, so the parent is unaffected. The pattern requires
    // stderr to name the PNG file and then the JPEG file. (.|\n) is used because . does not match
    // a newline.
    EXPECT_EXIT(std::exit(writeBothUnderASizeLimit(path("limited.png"), path("limited.jpg"))),
                testing::ExitedWithCode(0), "limited\\.png(.|\n)*limited\\.jpg");
}

// A one-row grey picture of 0, 60, 120, 180 brought to other widths: each pixel the
// mean of what it covers, a pixel partly covered counting by the part.
TEST_F(ImageFileTest, ResampleAveragesTheAreaEachPixelCovers) {
    const struct {
        int width;
        std::vector<uint8_t> expected;
    } cases[] = {
        {4, {0, 60, 120, 180}},         // the same size: the same samples
        {2, {30, 150}},                 // halves: pairs averaged
        {1, {90}},                      // the mean of all
        {3, {15, 90, 165}},             // 4/3 each: (0 + 60 / 3) / (4 / 3) = 15, ...
        {8, {0, 0, 60, 60, 120, 120, 180, 180}},  // doubled: every pixel twice
    };
    // The source samples are 0, 60, 120, 180.
    TestImage source(4, 1, 1);
    for (int x = 0; x < 4; ++x) *source.at(x, 0) = static_cast<uint8_t>(60 * x);
    for (const auto& c : cases) {
        TestImage target(c.width, 1, 1);
        // The target's size comes from its own make_image call, and resample_image fills its
        // buffer.
        resample_image(source.image, target.image);
        // At width 3 the middle pixel covers two thirds of source pixels 1 and 2: (40 + 80) / (4 /
        // 3) = 90.
        EXPECT_EQ(bytesOf(target.image), c.expected) << "to width " << c.width;
    }
    // Every channel by itself, rows as well as columns.
    TestImage colour(2, 2, 3);
    const uint8_t samples[12] = {0, 10, 200, 40, 50, 0, 80, 90, 100, 120, 130, 60};
    std::memcpy(colour.image.pixels, samples, sizeof samples);
    TestImage one(1, 1, 3);
    resample_image(colour.image, one.image);
    // Each channel is the mean of its four samples: (0 + 40 + 80 + 120) / 4 = 60, then 70, then
    // 90.
    EXPECT_EQ(bytesOf(one.image), (std::vector<uint8_t>{60, 70, 90}));
}

TEST_F(ImageFileTest, MakeImageDescribesItsBuffer) {
    TestImage image(7, 5, 3);
    EXPECT_EQ(image.image.width, 7);
    EXPECT_EQ(image.image.height, 5);
    EXPECT_EQ(image.image.channels, 3);
    EXPECT_EQ(image.image.bytesPerPixel, 3);
    // Rows are packed with no padding: 7 * 3 = 21.
    EXPECT_EQ(image.image.rowBytes, 21);
    ASSERT_NE(image.image.pixels, nullptr);
    // The last byte is at index 7 * 5 * 3 - 1 = 104.
    image.image.pixels[7 * 5 * 3 - 1] = 1;  // the last byte belongs to the buffer
}

}  // namespace
