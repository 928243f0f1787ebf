// Golden pictures of the skin tests: PNG reading and writing through libpng
// and the exact comparison of a surface with tests/golden/<name>.png.
//
// PNG files hold the four channels of the 0xAARRGGBB pixels (RGBA, 8 bits
// each).
#ifndef SKIN_GOLDEN_H
#define SKIN_GOLDEN_H

#include <png.h>
#include <stdio.h>

#include <string>

#include "skin_support.h"

// Reads an 8-bit RGBA picture. False when the file is missing or not a PNG.
inline bool SkinReadPng(const std::string &Path, int &W, int &H, std::vector<uint32_t> &Px)
{
    png_image Img;
    memset(&Img, 0, sizeof(Img));
    Img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Img, Path.c_str()))
        return false;
    Img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> Buf(PNG_IMAGE_SIZE(Img));
    if (!png_image_finish_read(&Img, 0, Buf.data(), 0, 0))
    {
        png_image_free(&Img);
        return false;
    }
    W = (int)Img.width;
    H = (int)Img.height;
    Px.resize((size_t)W * H);
    for (size_t i = 0; i < Px.size(); i++)
    {
        const uint8_t *b = &Buf[i * 4];
        Px[i] = ((uint32_t)b[3] << 24) | ((uint32_t)b[0] << 16) | ((uint32_t)b[1] << 8) | b[2];
    }
    return true;
}

// Writes Px (W x H, 0xAARRGGBB) as 8-bit RGBA, or as RGB when Opaque.
inline bool SkinWritePng(const std::string &Path, int W, int H, const std::vector<uint32_t> &Px,
                         bool Opaque = false)
{
    int Ch = Opaque ? 3 : 4;
    std::vector<uint8_t> Buf((size_t)W * H * Ch);
    for (size_t i = 0; i < (size_t)W * H; i++)
    {
        uint8_t *b = &Buf[i * Ch];
        b[0] = (uint8_t)(Px[i] >> 16);
        b[1] = (uint8_t)(Px[i] >> 8);
        b[2] = (uint8_t)Px[i];
        if (!Opaque)
            b[3] = (uint8_t)(Px[i] >> 24);
    }
    png_image Img;
    memset(&Img, 0, sizeof(Img));
    Img.version = PNG_IMAGE_VERSION;
    Img.width = (png_uint_32)W;
    Img.height = (png_uint_32)H;
    Img.format = Opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    return png_image_write_to_file(&Img, Path.c_str(), 0, Buf.data(), 0, 0) != 0;
}

// Nearest-neighbour magnification by Scale.
inline std::vector<uint32_t> SkinMagnify(int W, int H, const std::vector<uint32_t> &Px, int Scale)
{
    std::vector<uint32_t> Out((size_t)W * Scale * H * Scale);
    for (int y = 0; y < H * Scale; y++)
        for (int x = 0; x < W * Scale; x++)
            Out[(size_t)y * W * Scale + x] = Px[(size_t)(y / Scale) * W + x / Scale];
    return Out;
}

// Compares the surface with tests/golden/<Name>.png, exactly, all four
// channels. On a mismatch writes <Name>.actual.png and <Name>.diff.png (x 4:
// differing pixels red, equal ones a faded grey copy) into the test binary
// folder and fails. With SKIN_UPDATE_GOLDEN=1 in the environment the golden
// is rewritten instead, with an opaque x 4 <Name>.view.png beside the test
// output to look at.
inline void SkinExpectGolden(const std::string &Name, GSurface &s)
{
    const int kMagnify = 4;
    int W = s.X(), H = s.Y();
    std::vector<uint32_t> Px = SkinPixels(s);
    std::string Golden = std::string(TEST_SOURCE_DIR) + "/golden/" + Name + ".png";
    std::string Out = std::string(TEST_BINARY_DIR) + "/" + Name;

    const char *Update = getenv("SKIN_UPDATE_GOLDEN");
    if (Update && strcmp(Update, "1") == 0)
    {
        ASSERT_TRUE(SkinWritePng(Golden, W, H, Px)) << Golden;
        SkinWritePng(Out + ".view.png", W * kMagnify, H * kMagnify, SkinMagnify(W, H, Px, kMagnify), true);
        return;
    }

    int GW = 0, GH = 0;
    std::vector<uint32_t> Want;
    if (!SkinReadPng(Golden, GW, GH, Want))
    {
        SkinWritePng(Out + ".actual.png", W, H, Px);
        FAIL() << "no golden " << Golden << "; actual picture in " << Out
               << ".actual.png (SKIN_UPDATE_GOLDEN=1 writes the golden after a look)";
    }
    if (GW != W || GH != H)
    {
        SkinWritePng(Out + ".actual.png", W, H, Px);
        FAIL() << Name << ": golden is " << GW << " x " << GH << ", picture is " << W << " x " << H;
    }

    int Bad = 0, FirstX = -1, FirstY = -1;
    std::vector<uint32_t> Diff(Px.size());
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
        {
            size_t i = (size_t)y * W + x;
            if (Px[i] != Want[i])
            {
                if (!Bad++)
                {
                    FirstX = x;
                    FirstY = y;
                }
                Diff[i] = 0xFFFF0000;
            }
            else
            {
                uint32_t g = (((Px[i] >> 16) & 0xFF) + ((Px[i] >> 8) & 0xFF) + (Px[i] & 0xFF)) / 3;
                g = 160 + g * 95 / 255;
                Diff[i] = 0xFF000000 | (g << 16) | (g << 8) | g;
            }
        }
    if (!Bad)
    {
        // Pictures of an earlier mismatch would only mislead.
        remove((Out + ".actual.png").c_str());
        remove((Out + ".diff.png").c_str());
        return;
    }
    SkinWritePng(Out + ".actual.png", W, H, Px);
    SkinWritePng(Out + ".diff.png", W * kMagnify, H * kMagnify, SkinMagnify(W, H, Diff, kMagnify), true);
    size_t i = (size_t)FirstY * W + FirstX;
    char Msg[160];
    snprintf(Msg, sizeof(Msg), "%d pixel(s) differ; first at (%d, %d): 0x%08X, golden 0x%08X", Bad, FirstX,
             FirstY, (unsigned)Px[i], (unsigned)Want[i]);
    ADD_FAILURE() << Name << ": " << Msg << "; see " << Out << ".actual.png and " << Out << ".diff.png";
}

#endif
