// Symbol visibility for the stand-in host library (vurori.so).
//
// Everything is built with -fvisibility=hidden; only what the plug-in and the
// tools need carries HOST_API.
#ifndef HOST_EXPORT_H
#define HOST_EXPORT_H

#define HOST_API __attribute__((visibility("default")))

// Colour word: 0x00RRGGBB (24-bit) or 0xAARRGGBB (32-bit), channels in place.
typedef unsigned int COLOUR;

#endif
