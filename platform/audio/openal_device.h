// Sound through OpenAL Soft: every clip a sound file in content/audio/ (content/audio/
// sounds.json names the file, whether it is heard from where its source is, and its gain);
// sources follow their objects and the listener follows the audio listener's object.
// A device that cannot open means no sound, never a failed start.
#pragma once

#include <memory>
#include <string>

#include "platform/audio/audio.h"

namespace sk {

class OpenAlAudioDevice final : public AudioDevice {
 public:
  OpenAlAudioDevice();
  ~OpenAlAudioDevice() override;

  // Opens the default output and loads the sounds. False (with the reason) leaves a device
  // that plays nothing; a bad sounds.json is an error either way.
  bool Open(const std::string& contentDir, std::string& error);
  bool isOpen() const;
  // The last Open failed on the content (sounds.json, a sound file), not on the device: a
  // fault to stop for, where a missing device is only no sound.
  bool badContent() const { return badContent_; }

  void Play(const AudioClip& clip, const AudioSourceComponent& from, bool oneShot, bool loop, float volume) override;
  void Stop(const AudioSourceComponent& from) override;
  // A sound of sounds.json heard once from a place (a footfall): nothing follows it, and it
  // is the first to give way when too many play. `pitch` 1 is as made.
  void PlayAt(const std::string& sound, Vec3 where, float volume, float pitch = 1);
  // A sound of sounds.json heard once as the player's own (a button's click), from no place.
  void PlayFlat(const std::string& sound, float volume);
  // Once a frame: sources to their objects, the listener to its object, finished sources freed.
  void Update(World& w);
  // Silences everything while the game is paused (the window lost focus).
  void SetPaused(bool paused);
  void SetMasterGain(float g);
  // The two volume settings, 0..1: the music bus (sounds.json "bus": "music") and every other
  // sound. Sounds already playing follow at once.
  void SetBusGains(float music, float effects);
  int playingCount() const;

  // The shots played so far and their summed power at the listener (gain squared, after the
  // distance), the player's own fighter's apart from everyone else's.
  struct ShotMix {
    int ownShots = 0, othersShots = 0;
    double ownPower = 0, othersPower = 0;
    // How far the player's average shot stands above the others' average one, in dB.
    double OwnAboveOthersDb() const;
  };
  ShotMix shotMix() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool badContent_ = false;
};

}  // namespace sk
