// The one home of the PNG decoder's implementation (PNG only; no file access through it).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS 16384  // a damaged header claims no gigabytes
// No thread-local state: a plug-in that hosts load and unload many times keeps no TLS block
// (LeakSanitizer's thread scan trips over those of unloaded libraries). Only the failure
// reason, which nothing here reads, is then shared.
#define STBI_NO_THREAD_LOCALS
#include <stb_image.h>
