// gallery_pngcheck FILE WIDTH HEIGHT - decodes the whole PNG with libpng and
// checks its size. Exit status 0 when it decodes and has that size, else 1.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

int main(int argc, char **argv)
{
    if (argc != 4)
    {
        fprintf(stderr, "usage: gallery_pngcheck FILE WIDTH HEIGHT\n");
        return 1;
    }
    png_image Img;
    memset(&Img, 0, sizeof(Img));
    Img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Img, argv[1]))
    {
        fprintf(stderr, "%s: not a PNG: %s\n", argv[1], Img.message);
        return 1;
    }
    Img.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> Buf(PNG_IMAGE_SIZE(Img));
    if (!png_image_finish_read(&Img, 0, Buf.data(), 0, 0))
    {
        fprintf(stderr, "%s: cannot decode: %s\n", argv[1], Img.message);
        return 1;
    }
    unsigned long W = strtoul(argv[2], 0, 10), H = strtoul(argv[3], 0, 10);
    if (Img.width != W || Img.height != H)
    {
        fprintf(stderr, "%s: %u x %u pixels, expected %lu x %lu\n", argv[1], (unsigned)Img.width,
                (unsigned)Img.height, W, H);
        return 1;
    }
    return 0;
}
