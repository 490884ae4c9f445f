// The one home of the PNG decoder's implementation (PNG only; no file access through it).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS 16384  // a damaged header claims no gigabytes
#include <stb_image.h>
