/*
 * Uploads each Dear ImGui draw list into one shared vertex and index buffer and replays its
 * commands in list order, each cut by the scissor. Draw does nothing while the textured program's
 * id is zero, so Init comes first. MakeFontTexture hands the atlas's GL name to Dear ImGui, and it
 * returns to Draw as a command's texture. Flat rectangles travel in the same lists as callback
 * commands with a marker address, which keeps their place among the triangles.
 */
#include "platform/render/interface_pass.h"

#include <cstddef>
#include <cstdint>
#include <imgui.h>

#include "platform/render/gl.h"
#include "platform/render/program.h"

namespace sk::render {

namespace {

// LinkProgram puts the version line in front. Locations 0 to 2 must match the attributes Init sets
// up.
constexpr const char* kVertex = R"(
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUV;
layout(location = 2) in vec4 aCol;
uniform mat4 uProj;
out vec2 vUV;
out vec4 vCol;
void main() {
  vUV = aUV;
  vCol = aCol;
  gl_Position = uProj * vec4(aPos, 0.0, 1.0);
}
)";

constexpr const char* kFragment = R"(
in vec2 vUV;
in vec4 vCol;
uniform sampler2D uTex;
out vec4 frag;
void main() { frag = vCol * texture(uTex, vUV); }
)";

// The flat rectangle's corners from the vertex's number (a strip of four): no buffer.
constexpr const char* kFlatVertex = R"(
uniform mat4 uProj;
uniform vec4 uRect;
void main() {
  vec2 c = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  gl_Position = uProj * vec4(mix(uRect.xy, uRect.zw, c), 0.0, 1.0);
}
)";

constexpr const char* kFlatFragment = R"(
uniform vec4 uColor;
out vec4 frag;
void main() { frag = uColor; }
)";

// Marks a flat rectangle in a draw list; never called (the pass draws it itself).
void FlatRectMark(const ImDrawList*, const ImDrawCmd*) {}

}  // namespace

// The command takes the clip rectangle current in the list at this call. Const is cast away only
// because AddCallback wants a void*; Draw reads it back as const.
void AddFlatRect(ImDrawList* list, const FlatRect* rect) {
  list->AddCallback(&FlatRectMark, const_cast<FlatRect*>(rect));
}

// Needs the GL context still current. A name still zero was never made and is skipped, so a pass
// whose Init never ran is fine to destroy.
InterfacePass::~InterfacePass() {
  if (program_.id) glDeleteProgram(program_.id);
  if (flat_.id) glDeleteProgram(flat_.id);
  if (noVertices_) glDeleteVertexArrays(1, &noVertices_);
  if (vbo_) glDeleteBuffers(1, &vbo_);
  if (ebo_) glDeleteBuffers(1, &ebo_);
  if (vao_) glDeleteVertexArrays(1, &vao_);
  if (font_) glDeleteTextures(1, &font_);
}

bool InterfacePass::Init(std::string* error) {
  if (!LinkProgram(program_, kVertex, kFragment, error)) return false;
  uProj_ = program_["uProj"];
  uTex_ = program_["uTex"];
  if (!LinkProgram(flat_, kFlatVertex, kFlatFragment, error)) return false;
  uFlatProj_ = flat_["uProj"];
  uFlatRect_ = flat_["uRect"];
  uFlatColor_ = flat_["uColor"];
  // Stays without attributes: a core profile refuses to draw with no vertex array bound, even when
  // the shader reads only gl_VertexID.
  glGenVertexArrays(1, &noVertices_);
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  glGenBuffers(1, &ebo_);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  // The vertex array remembers this binding, but not the GL_ARRAY_BUFFER one, which is why Draw
  // binds only vbo_ again.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
  const GLsizei st = sizeof(ImDrawVert);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, st, reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, st, reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
  glBindVertexArray(0);
  return true;
}

void InterfacePass::MakeFontTexture() {
  if (font_) return;
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  glGenTextures(1, &font_);
  glBindTexture(GL_TEXTURE_2D, font_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  // The GL name itself travels as the texture id; Draw casts it back to a GLuint.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(font_)));
}

void InterfacePass::Draw(const ImDrawData* d, int width, int height) {
  if (!program_.id || !d || d->CmdListsCount == 0 || width <= 0 || height <= 0) return;
  const ImVec2 scale = d->FramebufferScale, origin = d->DisplayPos;
  glViewport(0, 0, width, height);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  // Alpha has its own source factor so that an opaque target stays opaque: 0.5 over 1 gives 0.5 +
  // 0.5 = 1, where GL_SRC_ALPHA would give 0.25 + 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glEnable(GL_SCISSOR_TEST);
  // Interface pixels (top-left origin) to clip space.
  const float l = origin.x, r = origin.x + d->DisplaySize.x, t = origin.y, b = origin.y + d->DisplaySize.y;
  // Column by column, with y flipped. For an 800 x 600 display at origin 0, x runs from -1 at 0 to
  // 1 at 800, and y from 1 at 0 to -1 at 600.
  const float proj[16] = {2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, -1, 0,
                          (r + l) / (l - r), (t + b) / (b - t), 0, 1};
  glUseProgram(program_.id);
  glUniformMatrix4fv(uProj_, 1, GL_FALSE, proj);
  glUniform1i(uTex_, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  const GLenum indexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  GLuint bound = 0;
  for (int n = 0; n < d->CmdListsCount; ++n) {
    const ImDrawList* list = d->CmdLists[n];
    // New storage each time: the driver never waits for the last frame's draws to finish.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)),
                 list->VtxBuffer.Data, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)),
                 list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (const ImDrawCmd& c : list->CmdBuffer) {
      const bool flat = c.UserCallback == &FlatRectMark;
      if (c.UserCallback && !flat) {
        // ImDrawCallback_ResetRenderState is a marker value, not a function, so it must not be
        // called.
        if (c.UserCallback != ImDrawCallback_ResetRenderState) c.UserCallback(list, &c);
        continue;
      }
      float x0 = (c.ClipRect.x - origin.x) * scale.x, y0 = (c.ClipRect.y - origin.y) * scale.y;
      float x1 = (c.ClipRect.z - origin.x) * scale.x, y1 = (c.ClipRect.w - origin.y) * scale.y;
      if (x1 <= x0 || y1 <= y0) continue;
      // GL measures the scissor from the bottom: at height 600, a clip from y0 = 150 to y1 = 200
      // starts at 400 and is 50 high. Empty clips are skipped above, as a negative size is a GL
      // error.
      glScissor(GLint(x0), GLint(float(height) - y1), GLsizei(x1 - x0), GLsizei(y1 - y0));
      if (flat) {
        DrawFlat(*static_cast<const FlatRect*>(c.UserCallbackData), proj);
        // DrawFlat leaves its own program and empty vertex array bound; the next triangles need
        // these back. It binds no texture, so `bound` still holds.
        glUseProgram(program_.id);
        glBindVertexArray(vao_);
        continue;
      }
      GLuint tex = GLuint(reinterpret_cast<intptr_t>(c.GetTexID()));
      if (tex != bound) {
        glBindTexture(GL_TEXTURE_2D, tex);
        bound = tex;
      }
      // IdxOffset counts indices and GL wants bytes: 300 becomes 600 with 16-bit indices.
      glDrawElements(GL_TRIANGLES, GLsizei(c.ElemCount), indexType,
                     reinterpret_cast<void*>(size_t(c.IdxOffset) * sizeof(ImDrawIdx)));
    }
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindVertexArray(0);
  glUseProgram(0);
}

// Relies on the blending and scissor Draw has already set.
void InterfacePass::DrawFlat(const FlatRect& r, const float* proj) {
  glUseProgram(flat_.id);
  glUniformMatrix4fv(uFlatProj_, 1, GL_FALSE, proj);
  glUniform4f(uFlatRect_, r.x0, r.y0, r.x1, r.y1);
  // The colour as the textured fill's corners carry it: four bytes, each out of 255.
  auto part = [&](int shift) { return float((r.color >> shift) & 0xFF) / 255.0f; };
  // With Dear ImGui's default shifts, 0x80FF0000 gives red 0, green 0, blue 1 and alpha 128 / 255,
  // about 0.5.
  glUniform4f(uFlatColor_, part(IM_COL32_R_SHIFT), part(IM_COL32_G_SHIFT), part(IM_COL32_B_SHIFT),
              part(IM_COL32_A_SHIFT));
  glBindVertexArray(noVertices_);
  // Vertices 0 to 3 land on (x0, y0), (x1, y0), (x0, y1) and (x1, y1).
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace sk::render
