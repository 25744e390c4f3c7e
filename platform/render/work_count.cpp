// Counting what each pass makes the driver shade: occlusion queries for the fragments that
// pass the depth test and, where the driver has pipeline statistics, its count of fragment
// shader runs. For benchmarks only: the answers are waited for.
#include <cstring>

#include "platform/render/renderer.h"
#include "platform/render/renderer_impl.h"

#ifndef GL_FRAGMENT_SHADER_INVOCATIONS_ARB
#define GL_FRAGMENT_SHADER_INVOCATIONS_ARB 0x82F4
#endif

namespace sk {

bool Renderer::CountWork(bool on) {
  Impl& I = *impl_;
#ifdef SK_GLES
  (void)on;
  I.counting = false;
  return false;
#else
  I.counting = on;
  I.countShaded = false;
  if (!on) return true;
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
    if (e && std::strcmp(e, "GL_ARB_pipeline_statistics_query") == 0) I.countShaded = true;
  }
  return true;
#endif
}

void Renderer::Impl::BeginCounted(const char* pass) {
#ifndef SK_GLES
  if (!counting) return;
  // A query keeps the kind it was first asked as: each kind has its own spares.
  auto take = [&](std::vector<GLuint>& spare) {
    if (spare.empty()) {
      GLuint q = 0;
      glGenQueries(1, &q);
      return q;
    }
    GLuint q = spare.back();
    spare.pop_back();
    return q;
  };
  Counted c{pass, take(sparePassed), countShaded ? take(spareShaded) : 0};
  glBeginQuery(GL_SAMPLES_PASSED, c.passed);
  if (c.shaded) glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, c.shaded);
  counted.push_back(std::move(c));
#else
  (void)pass;
#endif
}

void Renderer::Impl::EndCounted() {
#ifndef SK_GLES
  if (!counting || counted.empty()) return;
  glEndQuery(GL_SAMPLES_PASSED);
  if (counted.back().shaded) glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
#endif
}

void Renderer::BeginCounted(const char* pass) { impl_->BeginCounted(pass); }
void Renderer::EndCounted() { impl_->EndCounted(); }

std::vector<PassWork> Renderer::TakeWork() {
  Impl& I = *impl_;
  std::vector<PassWork> out;
#ifndef SK_GLES
  for (Impl::Counted& c : I.counted) {
    PassWork w;
    w.pass = c.pass;
    GLint64 v = 0;
    glGetQueryObjecti64v(c.passed, GL_QUERY_RESULT, &v);
    w.passed = v;
    I.sparePassed.push_back(c.passed);
    if (c.shaded) {
      glGetQueryObjecti64v(c.shaded, GL_QUERY_RESULT, &v);
      w.shaded = v;
      I.spareShaded.push_back(c.shaded);
    }
    out.push_back(std::move(w));
  }
#endif
  I.counted.clear();
  return out;
}

}  // namespace sk
