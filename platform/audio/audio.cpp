/*
 * Turns a source's play and stop calls into calls on the world's audio device, and gives the
 * silent device its record of what played. The source never asks the device whether its sound has
 * ended: it works that out from the start time and the clip's length.
 */
#include "platform/audio/audio.h"

namespace sk {

void SilentAudioDevice::Play(const AudioClip& clip, const AudioSourceComponent& from, bool oneShot,
                             bool, float) {
  played.push_back({world ? world->time().realtime : 0.0, from.object().name(), clip.path, oneShot});
}

bool SilentAudioDevice::Contains(const std::string& clip) const { return Count(clip) > 0; }

int SilentAudioDevice::Count(const std::string& clip) const {
  int n = 0;
  for (auto& p : played) n += p.clip == clip;
  return n;
}

void AudioSourceComponent::Describe(Fields<AudioSourceComponent>& f) {
  f("clip", &AudioSourceComponent::clip)("loop", &AudioSourceComponent::loop)(
      "playOnBegin", &AudioSourceComponent::playOnBegin)("volume", &AudioSourceComponent::volume);
}

void AudioSourceComponent::OnBegin() {
  if (playOnBegin) Play();
}

void AudioSourceComponent::OnDisabled() { Stop(); }

void AudioSourceComponent::Play() {
  if (!clip || !IsActiveAndEnabled()) return;
  auto* svc = world().service<AudioService>();
  if (!svc) return;
  svc->device().Play(*clip, *this, false, loop, volume);
  startedAt_ = world().time().realtime;
  playing_ = true;
}

void AudioSourceComponent::PlayOneShot(const AudioClip* c) {
  if (!c || !IsActiveAndEnabled()) return;
  if (auto* svc = world().service<AudioService>()) svc->device().Play(*c, *this, true, false, volume);
}

void AudioSourceComponent::Stop() {
  if (!playing_) return;
  // Cleared before the test below, so a source on a destroyed object reads as stopped although the
  // device is not told.
  playing_ = false;
  if (object().destroyed()) return;
  if (auto* svc = world().service<AudioService>()) svc->device().Stop(*this);
}

bool AudioSourceComponent::isPlaying() const {
  if (!playing_ || !clip) return false;
  // A 2 second clip started at 10 counts as playing until 12. One-shots leave playing_ alone.
  return loop || world().time().realtime < startedAt_ + clip->length;
}

}  // namespace sk
