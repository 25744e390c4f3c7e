/*
 * Turns fight events into short-lived HUD signals. HitGiven, HitTaken and Announce record a time
 * and switch their element on or write its text; OnLateFrame compares those times with the world
 * clock and fades, hides or clears what has run out. Health, the low-health warning and ammunition
 * are instead read from the bound character each frame, so SetCharacter must come first for those
 * and for HitTaken.
 */
#include "game/match/hit_feedback.h"

#include <algorithm>
#include <cmath>

#include "game/heroes/character.h"
#include "game/heroes/character_controller_m.h"
#include "game/heroes/health_controller.h"
#include "platform/core/world.h"

namespace sk {

void HitFeedback::Describe(Fields<HitFeedback>& f) {
  f("hitMarker", &HitFeedback::hitMarker)("killMarker", &HitFeedback::killMarker)(
      "damageEdges", &HitFeedback::damageEdges)("lowHealth", &HitFeedback::lowHealth)(
      "txtHealth", &HitFeedback::txtHealth)("txtAmmo", &HitFeedback::txtAmmo)("clipHeroes", &HitFeedback::clipHeroes)(
      "audioSource", &HitFeedback::audioSource)("hitSound", &HitFeedback::hitSound)(
      "killSound", &HitFeedback::killSound)("hurtSound", &HitFeedback::hurtSound)(
      "deathSound", &HitFeedback::deathSound)("markerSeconds", &HitFeedback::markerSeconds)(
      "killMarkerSeconds", &HitFeedback::killMarkerSeconds)("edgeSeconds", &HitFeedback::edgeSeconds)(
      "lowHealthFraction", &HitFeedback::lowHealthFraction)("edgeAlpha", &HitFeedback::edgeAlpha)(
      "pickupSound", &HitFeedback::pickupSound)("buildSound", &HitFeedback::buildSound)(
      "txtAnnounce", &HitFeedback::txtAnnounce)("announceSeconds", &HitFeedback::announceSeconds)(
      "takenSound", &HitFeedback::takenSound)("captureSound", &HitFeedback::captureSound)(
      "briefcaseSound", &HitFeedback::briefcaseSound);
}

void HitFeedback::OnBegin() {
  if (hitMarker) hitMarker->SetActive(false);
  if (killMarker) killMarker->SetActive(false);
  if (lowHealth) {
    std::vector<Image*> images;
    lowHealth->GetAllInChildren<Image>(images, true);
    // Collected once here, so the pulse in OnLateFrame need not search the children each frame.
    for (Image* i : images) lowHealthImages_.emplace_back(i);
    lowHealth->SetActive(false);
  }
  for (auto& e : damageEdges)
    if (e) e->object().SetActive(false);
}

void HitFeedback::SetCharacter(Character* c) { character_ = c; }

void HitFeedback::Play(const AudioClip* clip) {
  if (clip && audioSource) audioSource->PlayOneShot(clip);
}

void HitFeedback::HitGiven(bool kill) {
  const double now = world().time().time;
  // A new hit moves the end time instead of adding to it: hits at 10.0 and 10.2 s keep the marker
  // until 10.45 s.
  hitUntil_ = now + markerSeconds;
  if (hitMarker) hitMarker->SetActive(true);
  if (kill) {
    killUntil_ = now + killMarkerSeconds;
    if (killMarker) killMarker->SetActive(true);
  }
  // A kill shows both markers but plays only the kill sound.
  Play(kill ? killSound : hitSound);
}

int HitFeedback::EdgeToward(Vec3 at, Vec3 forward, Vec3 from) {
  Vec3 d = from - at;
  d.y = 0;
  forward.y = 0;
  // With no horizontal direction, as for a hit from straight above, normalizing would be
  // meaningless, so the front edge is used.
  if (d.Magnitude() < 1e-4f || forward.Magnitude() < 1e-4f) return 0;
  d = d.Normalized();
  forward = forward.Normalized();
  // Our world is left-handed with y up: right of forward (x, z) is (z, -x).
  float ahead = d.x * forward.x + d.z * forward.z;
  // Facing (0, 0, 1) with the source 3 to the right and 1 ahead, d is about (0.95, 0, 0.32): right
  // is 0.95, ahead 0.32, so edge 1 lights. An exact tie goes to front or back.
  float right = d.x * forward.z - d.z * forward.x;
  if (std::abs(ahead) >= std::abs(right)) return ahead >= 0 ? 0 : 2;
  return right >= 0 ? 1 : 3;
}

void HitFeedback::Play(FighterHud::Cue cue) {
  Play(cue == FighterHud::Cue::kPickup ? pickupSound : buildSound);
}

void HitFeedback::Announce(const std::string& text, Color color, const AudioClip* clip) {
  announceUntil_ = world().time().time + announceSeconds;
  if (txtAnnounce) {
    txtAnnounce->color = color;
    txtAnnounce->SetText(text);
  }
  Play(clip);
}

void HitFeedback::HitTaken(Vec3 from, bool killed) {
  // The direction is measured from the fighter, so without one neither an edge nor a sound
  // follows.
  if (!character_) return;
  const SceneObject& me = character_->object();
  size_t e = size_t(EdgeToward(me.position(), me.forward(), from));
  edgeAt_[e] = world().time().time;
  if (damageEdges[e]) damageEdges[e]->object().SetActive(true);
  Play(killed ? deathSound : hurtSound);
}

void HitFeedback::OnLateFrame() {
  const double now = world().time().time;
  if (hitMarker && hitMarker->activeSelf() && now >= hitUntil_) hitMarker->SetActive(false);
  if (killMarker && killMarker->activeSelf() && now >= killUntil_) killMarker->SetActive(false);
  // The test for empty text stops the line from being cleared again each frame.
  if (txtAnnounce && !txtAnnounce->text.empty() && now >= announceUntil_) txtAnnounce->SetText("");
  for (size_t i = 0; i < damageEdges.size(); ++i) {
    Image* edge = damageEdges[i].get();
    if (!edge) continue;
    // With the defaults, a hit 0.25 s ago gives 0.55 * 0.75, about 0.41. The starting value of
    // -100 makes an edge that was never hit far too old to light, even at time 0.
    float age = float(now - edgeAt_[i]);
    bool on = age < edgeSeconds;
    if (edge->object().activeSelf() != on) edge->object().SetActive(on);
    if (on) edge->color.a = edgeAlpha * (1 - age / edgeSeconds);
  }
  Character* c = character_.get();
  HealthController* health = c ? c->healthController.get() : nullptr;
  if (health) {
    // Rounded up so a living fighter with 0.3 health reads 1, not 0; overkill below zero reads 0.
    int shown = std::max(0, int(std::ceil(health->currentHealth)));
    if (txtHealth) txtHealth->SetText(std::to_string(shown));
    // With a maximum of 200 the default limit is 60: 59 warns, 61 does not, and death ends the
    // warning.
    bool low = !health->death && health->currentHealth < lowHealthFraction * float(health->maxHealth);
    if (lowHealth) {
      if (lowHealth->activeSelf() != low) lowHealth->SetActive(low);
      // A slow pulse: seen from the corner of the eye, never mistaken for a hit's edge.
      if (low)
        for (auto& img : lowHealthImages_)
          if (img) img->color.a = 0.14f + 0.08f * float(std::sin(now * 6.0));
    }
  }
  if (txtAmmo) {
    CharacterControllerM* weapon = c ? c->characterController.get() : nullptr;
    bool clip = weapon && std::find(clipHeroes.begin(), clipHeroes.end(), c->heroID) != clipHeroes.end();
    std::string text;
    // The text stays empty for a dead fighter or a hero outside clipHeroes, which clears the line.
    // Otherwise 7 rounds of 30 read "7 / 30".
    if (clip && !(health && health->death))
      text = weapon->isReloading ? "Reloading..."
                                 : std::to_string(std::max(weapon->bulletInClip, 0)) + " / " +
                                       std::to_string(weapon->clipBulletAmount);
    txtAmmo->SetText(text);
  }
}

}  // namespace sk
