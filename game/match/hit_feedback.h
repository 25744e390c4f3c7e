// What the player sees and hears of the fight on the HUD: a hit marker on the crosshair for every
// hit the player lands (another, larger and red, for a kill), an edge of the screen lit red on
// the side a hit came from, a warning while health is low, the health as a number beside the
// bar, and the rounds left in a clip hero's clip or its reload. The GUIController hands every hit
// on and by the player's fighter to it in the frame the hit is dealt.
#pragma once

#include <array>
#include <vector>

#include "game/heroes/match_rules.h"
#include "platform/audio/audio.h"
#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class Character;

class HitFeedback : public Component {
 public:
  ObjRef hitMarker;   // shown for markerSeconds after a hit
  ObjRef killMarker;  // shown for killMarkerSeconds after a kill
  // The screen's edges in the order front (top), right, back (bottom), left.
  std::array<Ref<Image>, 4> damageEdges;
  // The warning, shown under lowHealthFraction of the maximum: every image under it pulses (a
  // frame round the view, which leaves the fight in the middle clear).
  ObjRef lowHealth;
  Ref<Label> txtHealth;
  Ref<Label> txtAmmo;
  std::vector<int> clipHeroes;  // hero ids whose weapon fires from a clip
  Ref<AudioSourceComponent> audioSource;
  const AudioClip* hitSound = nullptr;
  const AudioClip* killSound = nullptr;
  const AudioClip* hurtSound = nullptr;
  const AudioClip* deathSound = nullptr;
  const AudioClip* pickupSound = nullptr;
  const AudioClip* buildSound = nullptr;
  // Capture The Flag: the line that tells what happened to a briefcase, and its sounds.
  Ref<Label> txtAnnounce;
  float announceSeconds = 3;  // s
  const AudioClip* takenSound = nullptr;     // the player's own briefcase taken
  const AudioClip* captureSound = nullptr;   // a capture, either team's
  const AudioClip* briefcaseSound = nullptr; // taken from the enemy, dropped, returned
  float markerSeconds = 0.25f;      // s
  float killMarkerSeconds = 0.6f;   // s
  float edgeSeconds = 1.0f;         // s, the red edge fading out
  float lowHealthFraction = 0.3f;   // of the maximum health
  float edgeAlpha = 0.55f;          // the edge's opacity right after a hit

  static void Describe(Fields<HitFeedback>& f);
  void OnBegin() override;
  // Late in the frame, after the shots, hits and reloads of this frame: what is shown is never a frame behind.
  void OnLateFrame() override;

  void SetCharacter(Character* c);
  // The player's hit landed (a kill when it took the last health).
  void HitGiven(bool kill);
  // A hit on the player from a fighter standing at `from` (its death when it took the last health).
  void HitTaken(Vec3 from, bool killed);
  void Play(FighterHud::Cue cue);
  // Shows `text` in `color` for announceSeconds and plays `clip`.
  void Announce(const std::string& text, Color color, const AudioClip* clip);

  // Which edge (0 front, 1 right, 2 back, 3 left) faces `from` for a fighter at `at` looking
  // along `forward`.
  static int EdgeToward(Vec3 at, Vec3 forward, Vec3 from);

 private:
  void Play(const AudioClip* clip);
  Ref<Character> character_;
  std::vector<Ref<Image>> lowHealthImages_;
  double hitUntil_ = -1, killUntil_ = -1, announceUntil_ = -1;
  std::array<double, 4> edgeAt_{-100, -100, -100, -100};
};

}  // namespace sk
