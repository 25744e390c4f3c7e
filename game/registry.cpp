#include "game/registry.h"

#include "platform/animation/animator_component.h"
#include "platform/audio/audio.h"
#include "platform/core/visual.h"
#include "platform/physics/physics_scene.h"
#include "platform/ui/ui.h"

namespace sk {

// Each subsystem lists its own types beside its code.
void RegisterProfileComponents(ComponentRegistry& r);
void RegisterHeroComponents(ComponentRegistry& r);
void RegisterMatchComponents(ComponentRegistry& r);
void RegisterBotComponents(ComponentRegistry& r);
void RegisterCameraComponents(ComponentRegistry& r);
void RegisterLobbyComponents(ComponentRegistry& r);
void RegisterAdsComponents(ComponentRegistry& r);
#ifdef SK_CAPTURE_MODE
void RegisterCaptureComponents(ComponentRegistry& r);
#endif

void RegisterGameComponents(ComponentRegistry& r) {
  RegisterProfileComponents(r);
  RegisterHeroComponents(r);
  RegisterMatchComponents(r);
  RegisterBotComponents(r);
  RegisterCameraComponents(r);
  RegisterLobbyComponents(r);
  RegisterAdsComponents(r);
  // Only what is built: without the capture mode a scene naming its parts fails to load,
  // naming the part.
#ifdef SK_CAPTURE_MODE
  RegisterCaptureComponents(r);
#endif
}

void RegisterAllComponents(ComponentRegistry& r) {
  RegisterUiComponents(r);
  RegisterPhysicsComponents(r);
  r.Add<AudioSourceComponent>("AudioSource");
  r.Add<AudioListenerComponent>("AudioListener");
  r.Add<AnimatorComponent>("Animator");
  r.Add<MeshVisual>("MeshVisual");
  r.Add<CameraView>("CameraView");
  RegisterGameComponents(r);
}

}  // namespace sk
