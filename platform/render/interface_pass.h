// Dear ImGui's triangles on the screen: its draw lists in one pass that sets the GL state it
// needs and reads none back. (A state query makes a browser's WebGL finish every command sent
// before it, so the page could not prepare a frame while the last one is drawn.)
#pragma once

#include <string>

#include "platform/render/program.h"

struct ImDrawData;
struct ImDrawList;

namespace sk::render {

// A rectangle of one colour over a large part of the window (a tint over all of it, a panel's
// backdrop), drawn by a program without the texture lookup that every other interface pixel
// makes: that lookup is about half of a software renderer's cost of such a pixel. The same
// pixels as the textured fill (the white texel of the font is exactly one).
struct FlatRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // interface pixels, from the top-left
  unsigned color = 0;                     // as Dear ImGui packs it (ImU32)
};
// Puts it in `list`'s order; `rect` must live until the list is drawn.
void AddFlatRect(ImDrawList* list, const FlatRect* rect);

class InterfacePass {
 public:
  InterfacePass() = default;
  InterfacePass(const InterfacePass&) = delete;
  InterfacePass& operator=(const InterfacePass&) = delete;
  ~InterfacePass();

  // Compiles the program and makes the buffers; false (with the reason) if the shader fails.
  bool Init(std::string* error);
  // The font atlas as a texture, made once its fonts are in (the interface's first frame).
  void MakeFontTexture();
  // Draws into the bound framebuffer of `width` x `height` pixels. Leaves blending, the
  // scissor test, the program and the vertex array off or unbound.
  void Draw(const ImDrawData* data, int width, int height);

 private:
  void DrawFlat(const FlatRect& r, const float* proj);

  Program program_, flat_;
  GLuint vao_ = 0, vbo_ = 0, ebo_ = 0, font_ = 0, noVertices_ = 0;
  int uProj_ = -1, uTex_ = -1, uFlatProj_ = -1, uFlatRect_ = -1, uFlatColor_ = -1;
};

}  // namespace sk::render
