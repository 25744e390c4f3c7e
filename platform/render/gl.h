// The OpenGL entry points the renderer uses: OpenGL 3.3 core on the desktop, OpenGL ES 3.0
// (WebGL2) where SK_GLES is defined. Everything drawn uses only what both have; the shaders
// differ in their first line alone (kGlslVersion).
#pragma once

// A page draws with WebGL 2, which is OpenGL ES 3.0.
#if defined(__EMSCRIPTEN__) && !defined(SK_GLES)
#define SK_GLES 1
#endif

#ifdef SK_GLES
#include <GLES3/gl3.h>
#define SK_GLSL_VERSION "#version 300 es\nprecision highp float;\nprecision highp sampler2DShadow;\n"
#else
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
#define SK_GLSL_VERSION "#version 330 core\n"
#endif

namespace sk::render {
inline constexpr const char* kGlslVersion = SK_GLSL_VERSION;
}  // namespace sk::render
