/*
 * Builds a GL program from two GLSL bodies: both stages compile with the same defines, then link,
 * and the uniform map is filled only after a successful link.
 */
#include "platform/render/program.h"

namespace sk::render {

namespace {

GLuint Compile(GLenum kind, const char* body, const std::string& defines, std::string* error) {
  // GLSL wants the version directive first, and the defines must precede the body that tests them.
  std::string src = std::string(kGlslVersion) + defines + body;
  const char* s = src.c_str();
  GLuint sh = glCreateShader(kind);
  glShaderSource(sh, 1, &s, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    if (error) *error = std::string("shader: ") + log;
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

}  // namespace

bool LinkProgram(Program& p, const char* vs, const char* fs, std::string* error, const std::string& defines) {
  GLuint v = Compile(GL_VERTEX_SHADER, vs, defines, error), f = Compile(GL_FRAGMENT_SHADER, fs, defines, error);
  if (!v || !f) return false;
  p.id = glCreateProgram();
  glAttachShader(p.id, v);
  glAttachShader(p.id, f);
  glLinkProgram(p.id);
  // Attached shaders are only marked here; GL frees them along with the program.
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
    if (error) *error = std::string("shader link: ") + log;
    return false;
  }
  GLint n = 0;
  // Uniforms a variant's defines leave unused are not listed, so looking them up gives -1, which
  // glUniform calls ignore.
  glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &n);
  for (GLint i = 0; i < n; ++i) {
    char name[128];
    GLsizei len = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(p.id, GLuint(i), sizeof name, &len, &size, &type, name);
    std::string nm(name, size_t(len));
    // An array is reported as "uBones[0]"; stored as "uBones", it still locates element 0.
    if (auto br = nm.find('['); br != std::string::npos) nm = nm.substr(0, br);
    p.loc[nm] = glGetUniformLocation(p.id, nm.c_str());
  }
  return true;
}

}  // namespace sk::render
