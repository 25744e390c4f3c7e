// Sound: sources on scene objects play clips through the world's audio device. Headless runs
// and tests use the silent device, which records what played.
#pragma once

#include <string>
#include <vector>

#include "platform/core/content.h"
#include "platform/core/object.h"
#include "platform/core/world.h"

namespace sk {

class AudioSourceComponent;

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual void Play(const AudioClip& clip, const AudioSourceComponent& from, bool oneShot, bool loop,
                    float volume) = 0;
  virtual void Stop(const AudioSourceComponent& from) = 0;
};

struct PlayedSound {
  double realtime;
  std::string source;  // the source's object name
  std::string clip;
  bool oneShot;
};

class SilentAudioDevice final : public AudioDevice {
 public:
  void Play(const AudioClip& clip, const AudioSourceComponent& from, bool oneShot, bool loop,
            float volume) override;
  void Stop(const AudioSourceComponent&) override {}
  std::vector<PlayedSound> played;
  World* world = nullptr;
  bool Contains(const std::string& clip) const;
  int Count(const std::string& clip) const;
};

// The world's sound service: the device and the listener's object.
class AudioService : public Service {
 public:
  explicit AudioService(AudioDevice& device) : device_(device) {}
  AudioDevice& device() { return device_; }

 private:
  AudioDevice& device_;
};

// An audio source on a scene object ("audio source" in the game's fields).
class AudioSourceComponent : public Component {
 public:
  const AudioClip* clip = nullptr;  // its own clip (Play plays it)
  bool loop = false;
  bool playOnBegin = false;
  float volume = 1;  // 0..1
  static void Describe(Fields<AudioSourceComponent>& f);

  void Play();
  void PlayOneShot(const AudioClip* c);
  void Stop();
  bool isPlaying() const;
  void OnBegin() override;
  void OnDisabled() override;

 private:
  double startedAt_ = -1;
  bool playing_ = false;
};

// Where the game hears from; moved onto the player's fighter in a match.
class AudioListenerComponent : public Component {};

}  // namespace sk
