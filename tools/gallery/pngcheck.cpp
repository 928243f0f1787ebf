// gallery_pngcheck FILE WIDTH HEIGHT [X,Y=RRGGBB ...] - decodes the whole PNG
// with libpng and checks its size and, optionally, the colour of single
// pixels (hexadecimal RRGGBB, alpha ignored). Exit status 0 when it decodes
// and everything matches, else 1 with a message for each difference.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

int main(int argc, char **argv)
{
    if (argc < 4)
    {
        fprintf(stderr, "usage: gallery_pngcheck FILE WIDTH HEIGHT [X,Y=RRGGBB ...]\n");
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
    int Status = 0;
    for (int i = 4; i < argc; i++)
    {
        unsigned x, y, Want;
        char End;
        if (sscanf(argv[i], "%u,%u=%x%c", &x, &y, &Want, &End) != 3 || x >= W || y >= H)
        {
            fprintf(stderr, "bad pixel check '%s' (expected X,Y=RRGGBB inside the picture)\n", argv[i]);
            return 1;
        }
        const unsigned char *p = &Buf[((size_t)y * W + x) * 4];
        unsigned Got = (unsigned)p[0] << 16 | (unsigned)p[1] << 8 | p[2];
        if (Got != Want)
        {
            fprintf(stderr, "%s: pixel (%u, %u) is %06X, expected %06X\n", argv[1], x, y, Got, Want);
            Status = 1;
        }
    }
    return Status;
}
