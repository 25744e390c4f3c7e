// A linked GL program and its uniforms' locations, read once at link time (a location asked of
// the driver each frame is a round trip in a browser's WebGL).
#pragma once

#include <map>
#include <string>

#include "platform/render/gl.h"

namespace sk::render {

struct Program {
  GLuint id = 0;
  std::map<std::string, GLint> loc;
  GLint operator[](const char* n) const {
    auto it = loc.find(n);
    return it == loc.end() ? -1 : it->second;
  }
};

// Compiles both stages after the version line and `defines`, links them into `p` and reads
// the uniforms. False with the compiler's or linker's message.
bool LinkProgram(Program& p, const char* vertex, const char* fragment, std::string* error,
                 const std::string& defines = {});

}  // namespace sk::render
