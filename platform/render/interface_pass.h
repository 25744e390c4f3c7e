// Dear ImGui's triangles on the screen: its draw lists in one pass that sets the GL state it
// needs and reads none back. (A state query makes a browser's WebGL finish every command sent
// before it, so the page could not prepare a frame while the last one is drawn.)
#pragma once

#include <string>

#include "platform/render/program.h"

struct ImDrawData;

namespace sk::render {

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
  Program program_;
  GLuint vao_ = 0, vbo_ = 0, ebo_ = 0, font_ = 0;
  int uProj_ = -1, uTex_ = -1;
};

}  // namespace sk::render
