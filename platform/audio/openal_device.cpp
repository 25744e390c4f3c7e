#include "platform/audio/openal_device.h"

#include <AL/al.h>
#include <AL/alc.h>
#if __has_include(<AL/alext.h>)
#include <AL/alext.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "platform/core/log.h"
#include "platform/core/ref.h"
#include "platform/core/strict_reader.h"

namespace sk {

namespace {

struct Sound {
  ALuint buffer = 0;
  bool spatial = true;
  bool music = false;  // on the music bus (its own volume setting), else on the effects bus
  float gain = 1;
};

// Everything other fighters make is heard this much softer than what the player's own fighter
// makes (about -5 dB): with the distance's own fall-off the player's gun, hits and steps lead
// the mix even with nine others firing.
constexpr float kOthersGain = 0.55f;
constexpr float kHeadroom = 0.6f;  // -4.4 dB on the whole mix

// Whose a sound is, where the listener rides on a fighter (in a match): the listener's fighter's
// (its parent, or anything under it), or another's. Elsewhere (the home screen) nobody's.
enum class Owner { kNobody, kListeners, kOthers };
Owner OwnerOf(const SceneObject& o) {
  const AudioListenerComponent* l = o.world().FindComponent<AudioListenerComponent>();
  if (!l || !l->object().parent()) return Owner::kNobody;
  const SceneObject* fighter = l->object().parent();
  for (const SceneObject* p = &o; p; p = p->parent())
    if (p == fighter) return Owner::kListeners;
  return Owner::kOthers;
}

// Reads a PCM WAV file (8 or 16 bits, mono or stereo). False with the reason.
bool ReadWav(const std::string& path, std::vector<char>& data, ALenum& format, int& rate, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read";
    return false;
  }
  std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Copies the bytes instead of casting the pointer, because a field need not be aligned for its
  // type.
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &f[at], 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, &f[at], 2);
    return v;
  };
  // The size test comes first: the comparisons read up to byte 12.
  if (f.size() < 12 || std::memcmp(&f[0], "RIFF", 4) != 0 || std::memcmp(&f[8], "WAVE", 4) != 0) {
    error = path + ": not a WAV file";
    return false;
  }
  int channels = 0, bits = 0;
  bool haveFmt = false;
  for (size_t at = 12; at + 8 <= f.size();) {
    uint32_t len = u32(at + 4);
    // A chunk that claims more bytes than the file has ends the walk, and the file is reported as
    // having no sound data.
    if (at + 8 + len > f.size()) break;
    // The 16 bytes asked for cover the fields read below, the last of which ends at at + 24. A
    // data chunk that comes before this one is skipped, since its format is not known yet.
    if (std::memcmp(&f[at], "fmt ", 4) == 0 && len >= 16) {
      if (u16(at + 8) != 1) {
        error = path + ": only uncompressed PCM is read";
        return false;
      }
      channels = u16(at + 10);
      rate = int(u32(at + 12));
      bits = u16(at + 22);
      haveFmt = true;
    } else if (std::memcmp(&f[at], "data", 4) == 0 && haveFmt) {
      data.assign(f.begin() + long(at + 8), f.begin() + long(at + 8 + len));
      if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
      else if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
      else if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
      else if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
      else {
        error = path + ": " + std::to_string(channels) + " channels of " + std::to_string(bits) + " bits";
        return false;
      }
      return rate > 0;
    }
    // Chunks are padded to an even length: after one of 5 bytes the next starts 8 + 5 + 1 = 14
    // bytes on.
    at += 8 + len + (len & 1);
  }
  error = path + ": no sound data";
  return false;
}

}  // namespace

struct OpenAlAudioDevice::Impl {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  std::map<std::string, Sound> sounds;  // by clip path
  struct Voice {
    ALuint source = 0;
    Ref<AudioSourceComponent> from;
    bool oneShot = false;
    bool spatial = true;
    bool music = false;
    float gain = 1;  // before the bus
    ALuint buffer = 0;
    bool own = false;  // the listener's fighter's
    std::chrono::steady_clock::time_point started;
  };
  std::vector<Voice> voices;

  // Two starts of one clip closer together than the mixer's period begin on the same sample and
  // add up in phase: the clip at twice the amplitude, not two sounds (a burst of one gun's shots,
  // a frame that runs behind, and the limiter's ceiling reached). The voice already started takes
  // the later start in, at the louder of the two gains. The player's own sounds never merge into
  // another's, which is heard from elsewhere.
  static constexpr std::chrono::milliseconds kSameStart{25};
  bool JoinedRecent(ALuint buffer, bool own, float gain) {
    const auto now = std::chrono::steady_clock::now();
    for (Voice& v : voices)
      if (v.oneShot && v.buffer == buffer && v.own == own && now - v.started < kSameStart) {
        if (gain > v.gain) {
          v.gain = gain;
          alSourcef(v.source, AL_GAIN, v.gain * BusGain(v));
        }
        return true;
      }
    return false;
  }
  bool paused = false;
  float musicGain = 1, effectsGain = 1;
  ShotMix mix;

  float BusGain(const Voice& v) const { return v.music ? musicGain : effectsGain; }

  void Place(ALuint s, const SceneObject& o) {
    Vec3 p = o.position();
    // Our world is left-handed (z forward); OpenAL's is right-handed (-z forward).
    alSource3f(s, AL_POSITION, p.x, p.y, -p.z);
  }
};

OpenAlAudioDevice::OpenAlAudioDevice() : impl_(std::make_unique<Impl>()) {}

OpenAlAudioDevice::~OpenAlAudioDevice() {
  Impl& I = *impl_;
  // Sources go before buffers, because OpenAL refuses to delete a buffer that a source still uses;
  // the context and then the device come last.
  for (auto& v : I.voices) alDeleteSources(1, &v.source);
  for (auto& [k, s] : I.sounds) alDeleteBuffers(1, &s.buffer);
  if (I.context) {
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(I.context);
  }
  if (I.device) alcCloseDevice(I.device);
}

bool OpenAlAudioDevice::isOpen() const { return impl_->context != nullptr; }

bool OpenAlAudioDevice::Open(const std::string& contentDir, std::string& error) {
  Impl& I = *impl_;
  // The index is read whole, strictly, before the device opens: a damaged file is an error of
  // the content, whether or not there is a device to play it on.
  struct Entry {
    std::string clip, file;
    bool spatial = true;
    float gain = 1;
    bool music = false;  // on the music bus, else the effects'
  };
  std::vector<Entry> entries;
  {
    StrictReader r;
    badContent_ = true;
    if (!r.Load(contentDir + "/audio/sounds.json", error)) return false;
    const Value& doc = r.root();
    if (!r.Object(doc, "", {"sounds"}, {"description"}) || !r.Table(*doc.Find("sounds"), "sounds")) {
      error = r.error();
      return false;
    }
    for (const auto& [clip, d] : doc.Find("sounds")->AsObject()) {
      Entry e;
      e.clip = clip;
      std::string at = StrictReader::Join("sounds", clip);
      int bus = 0;
      if (!r.Object(d, at, {"file"}, {"spatial", "gain", "bus"}) || !r.String(d, at, "file", e.file) ||
          !r.Bool(d, at, "spatial", e.spatial) || !r.Number(d, at, "gain", e.gain, 0, 4) ||
          !r.OneOf(d, at, "bus", {"effects", "music"}, bus)) {
        error = r.error();
        return false;
      }
      e.music = bus == 1;
      entries.push_back(std::move(e));
    }
    badContent_ = false;
  }
  I.device = alcOpenDevice(nullptr);
  if (!I.device) {
    error = "no sound device";
    return false;
  }
  // OpenAL Soft's output limiter: however many shots and blasts overlap, the sum is compressed
  // under full scale instead of clipping.
#ifdef ALC_OUTPUT_LIMITER_SOFT
  const ALCint attributes[] = {ALC_OUTPUT_LIMITER_SOFT, ALC_TRUE, 0};
  I.context = alcCreateContext(I.device, attributes);
#endif
  // An implementation without the extension (a browser's) may refuse the attribute.
  if (!I.context) I.context = alcCreateContext(I.device, nullptr);
  if (!I.context || !alcMakeContextCurrent(I.context)) {
    error = "cannot start sound on the device";
    if (I.context) alcDestroyContext(I.context);
    I.context = nullptr;
    return false;
  }
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  // Headroom under the limiter, whose ceiling is full scale itself: a burst of shots is pressed
  // down well before it reaches it, instead of riding on it.
  alListenerf(AL_GAIN, kHeadroom);
  for (const Entry& e : entries) {
    std::vector<char> data;
    ALenum format = 0;
    int rate = 0;
    if (!ReadWav(contentDir + "/audio/" + e.file, data, format, rate, error)) {
      badContent_ = true;
      return false;
    }
    Sound s;
    alGenBuffers(1, &s.buffer);
    alBufferData(s.buffer, format, data.data(), ALsizei(data.size()), rate);
    s.spatial = e.spatial;
    s.gain = e.gain;
    s.music = e.music;
    I.sounds[e.clip] = s;
  }
  return true;
}

void OpenAlAudioDevice::Play(const AudioClip& clip, const AudioSourceComponent& from, bool oneShot, bool loop,
                             float volume) {
  Impl& I = *impl_;
  if (!I.context) return;
  auto it = I.sounds.find(clip.path);
  if (it == I.sounds.end()) return;
  // A source plays one clip at a time unless it fires one-shots, which overlap.
  if (!oneShot) Stop(from);
  if (I.voices.size() >= 48) {  // the oldest one-shot gives way
    auto old = std::find_if(I.voices.begin(), I.voices.end(), [](auto& v) { return v.oneShot; });
    if (old == I.voices.end()) return;
    alDeleteSources(1, &old->source);
    I.voices.erase(old);
  }
  Impl::Voice v;
  v.from = Ref<AudioSourceComponent>(const_cast<AudioSourceComponent*>(&from));
  v.oneShot = oneShot;
  v.spatial = it->second.spatial;
  v.music = it->second.music;
  v.gain = std::clamp(volume, 0.0f, 1.0f) * it->second.gain;
  const Owner owner = v.spatial ? OwnerOf(from.object()) : Owner::kNobody;
  const bool own = owner == Owner::kListeners;
  if (owner == Owner::kOthers) v.gain *= kOthersGain;
  if (owner != Owner::kNobody && clip.path.rfind("Audio/shot", 0) == 0) {
    // The level a shot arrives at, by the distance model the sources are set up with below.
    float d = 0;
    if (const auto* l = from.world().FindComponent<AudioListenerComponent>())
      d = Distance(l->object().position(), from.object().position());
    float at = v.gain * 4.0f / (4.0f + (std::clamp(d, 4.0f, 60.0f) - 4.0f));
    (own ? I.mix.ownPower : I.mix.othersPower) += double(at) * at;
    ++(own ? I.mix.ownShots : I.mix.othersShots);
  }
  if (oneShot && I.JoinedRecent(it->second.buffer, own, v.gain)) return;
  alGenSources(1, &v.source);
  v.buffer = it->second.buffer;
  v.own = own;
  v.started = std::chrono::steady_clock::now();
  alSourcei(v.source, AL_BUFFER, ALint(it->second.buffer));
  alSourcef(v.source, AL_GAIN, v.gain * I.BusGain(v));
  alSourcei(v.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
  if (v.spatial) {
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcef(v.source, AL_REFERENCE_DISTANCE, 4.0f);
    alSourcef(v.source, AL_MAX_DISTANCE, 60.0f);
    alSourcef(v.source, AL_ROLLOFF_FACTOR, 1.0f);
    I.Place(v.source, from.object());
  } else {
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(v.source, AL_POSITION, 0, 0, 0);
  }
  if (!I.paused) alSourcePlay(v.source);
  I.voices.push_back(std::move(v));
}

void OpenAlAudioDevice::PlayFlat(const std::string& sound, float volume) {
  Impl& I = *impl_;
  if (!I.context || I.paused) return;
  auto it = I.sounds.find(sound);
  if (it == I.sounds.end() || I.voices.size() >= 48) return;
  Impl::Voice v;
  alGenSources(1, &v.source);
  v.oneShot = true;
  v.spatial = false;
  v.music = it->second.music;
  v.gain = std::clamp(volume, 0.0f, 1.0f) * it->second.gain;
  alSourcei(v.source, AL_BUFFER, ALint(it->second.buffer));
  alSourcef(v.source, AL_GAIN, v.gain * I.BusGain(v));
  alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(v.source, AL_POSITION, 0, 0, 0);
  alSourcePlay(v.source);
  I.voices.push_back(std::move(v));
}

void OpenAlAudioDevice::PlayAt(const std::string& sound, Vec3 where, float volume, float pitch) {
  Impl& I = *impl_;
  if (!I.context || I.paused) return;
  auto it = I.sounds.find(sound);
  if (it == I.sounds.end()) return;
  if (I.voices.size() >= 48) return;  // what the game plays comes first
  Impl::Voice v;
  alGenSources(1, &v.source);
  v.oneShot = true;
  v.spatial = false;  // stays where it fell
  v.music = it->second.music;
  v.gain = std::clamp(volume, 0.0f, 1.0f) * it->second.gain;
  alSourcei(v.source, AL_BUFFER, ALint(it->second.buffer));
  alSourcef(v.source, AL_GAIN, v.gain * I.BusGain(v));
  alSourcef(v.source, AL_PITCH, std::clamp(pitch, 0.5f, 2.0f));
  alSourcei(v.source, AL_SOURCE_RELATIVE, AL_FALSE);
  alSourcef(v.source, AL_REFERENCE_DISTANCE, 4.0f);
  alSourcef(v.source, AL_MAX_DISTANCE, 60.0f);
  alSourcef(v.source, AL_ROLLOFF_FACTOR, 1.0f);
  alSource3f(v.source, AL_POSITION, where.x, where.y, -where.z);
  alSourcePlay(v.source);
  I.voices.push_back(std::move(v));
}

void OpenAlAudioDevice::Stop(const AudioSourceComponent& from) {
  Impl& I = *impl_;
  for (auto it = I.voices.begin(); it != I.voices.end();) {
    // One-shots of the same component play on; only its own clip is stopped.
    if (!it->oneShot && it->from.get() == &from) {
      alSourceStop(it->source);
      alDeleteSources(1, &it->source);
      it = I.voices.erase(it);
    } else {
      ++it;
    }
  }
}

void OpenAlAudioDevice::Update(World& w) {
  Impl& I = *impl_;
  if (!I.context) return;
  // With no listener component in the world, the listener stays where it last was.
  if (auto* l = w.FindComponent<AudioListenerComponent>()) {
    const SceneObject& o = l->object();
    Vec3 p = o.position(), f = o.forward(), u = o.up();
    alListener3f(AL_POSITION, p.x, p.y, -p.z);
    // OpenAL takes forward and then up in one array; z is negated in both, as it is for positions.
    float ori[6] = {f.x, f.y, -f.z, u.x, u.y, -u.z};
    alListenerfv(AL_ORIENTATION, ori);
  }
  for (auto it = I.voices.begin(); it != I.voices.end();) {
    ALint state = AL_STOPPED;
    alGetSourcei(it->source, AL_SOURCE_STATE, &state);
    bool gone = !it->from;
    // A looping sound ends with its source's object; a one-shot plays out where it was.
    if ((state == AL_STOPPED && !I.paused) || (gone && !it->oneShot)) {
      alDeleteSources(1, &it->source);
      it = I.voices.erase(it);
      continue;
    }
    if (!gone && it->spatial) I.Place(it->source, it->from->object());
    ++it;
  }
}

void OpenAlAudioDevice::SetPaused(bool paused) {
  Impl& I = *impl_;
  if (!I.context || paused == I.paused) return;
  I.paused = paused;
  for (auto& v : I.voices) {
    if (paused)
      alSourcePause(v.source);
    else
      alSourcePlay(v.source);
  }
}

void OpenAlAudioDevice::SetMasterGain(float g) {
  if (impl_->context) alListenerf(AL_GAIN, std::clamp(g, 0.0f, 1.0f) * kHeadroom);
}

void OpenAlAudioDevice::SetBusGains(float music, float effects) {
  Impl& I = *impl_;
  music = std::clamp(music, 0.0f, 1.0f);
  effects = std::clamp(effects, 0.0f, 1.0f);
  if (music == I.musicGain && effects == I.effectsGain) return;
  I.musicGain = music;
  I.effectsGain = effects;
  if (!I.context) return;
  for (auto& v : I.voices) alSourcef(v.source, AL_GAIN, v.gain * I.BusGain(v));
}

double OpenAlAudioDevice::ShotMix::OwnAboveOthersDb() const {
  if (ownShots == 0 || othersShots == 0 || ownPower <= 0 || othersPower <= 0) return 0;
  return 10 * std::log10((ownPower / ownShots) / (othersPower / othersShots));
}

OpenAlAudioDevice::ShotMix OpenAlAudioDevice::shotMix() const { return impl_->mix; }

// Counts paused voices too, and finished ones until the next Update frees them.
int OpenAlAudioDevice::playingCount() const { return int(impl_->voices.size()); }

}  // namespace sk
