#include "platform/core/render_scene.h"

#include "platform/core/visual.h"

namespace sk {

void RenderScene::Add(MeshVisual& v) {
  // An object is drawn by its first visual, as a walk of its components finds it.
  if (v.object().Get<MeshVisual>() != &v) return;
  Entry& e = visuals_[v.object().serial()];
  if (e.visual != &v) e = Entry{&v, {}};
}

void RenderScene::Remove(MeshVisual& v) {
  auto it = visuals_.find(v.object().serial());
  if (it != visuals_.end() && it->second.visual == &v) visuals_.erase(it);
}

void RenderScene::AddExisting(World& w) {
  for (auto& op : w.objects()) {
    SceneObject* o = op.get();
    if (o->destroyed() || !o->activeInHierarchy()) continue;
    if (auto* mv = o->Get<MeshVisual>(); mv && mv->IsActiveAndEnabled()) Add(*mv);
  }
}

// Enabled and disabled as the object's activity and the component's flag change; destroyed
// once. A visual leaves on either, so the scene never holds one that is gone.
void MeshVisual::OnEnabled() {
  if (auto* rs = world().service<RenderScene>()) rs->Add(*this);
}

void MeshVisual::OnDisabled() {
  if (auto* rs = world().service<RenderScene>()) rs->Remove(*this);
}

void MeshVisual::OnDestroyed() {
  if (auto* rs = world().service<RenderScene>()) rs->Remove(*this);
}

}  // namespace sk
