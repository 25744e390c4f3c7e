// The OpenGL the renderer draws with: 3.3 core on the desktop, OpenGL ES 3.0 (WebGL 2) in a page.
// The renderer keeps to calls both have; only the header and the shaders' first lines differ.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
// ES shaders have no default float precision in the fragment stage.
#define SK_GLSL_HEADER "#version 300 es\nprecision highp float;\n"
#define SK_IMGUI_GLSL_VERSION "#version 300 es"
#else
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>
#define SK_GLSL_HEADER "#version 330 core\n"
#define SK_IMGUI_GLSL_VERSION "#version 330"
#endif
