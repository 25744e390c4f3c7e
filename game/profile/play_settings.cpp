/*
 * Copies the stored volumes and bot level into the panel's widgets on Load and writes them back on
 * Store. In between, a newly chosen level lives only in level_, so closing the panel without Store
 * leaves the stored settings as they were.
 */
#include "game/profile/play_settings.h"

#include <algorithm>

#include "game/profile/game_manager_all.h"
#include "platform/core/prefs.h"

namespace sk {

void PlaySettings::Describe(Fields<PlaySettings>& f) {
  f("musicSlider", &PlaySettings::musicSlider)("effectsSlider", &PlaySettings::effectsSlider)(
      "txtDifficulty", &PlaySettings::txtDifficulty);
}

void PlaySettings::DescribeMethods(Methods& m) {
  m("_NextDifficulty", &PlaySettings::_NextDifficulty);
}

void PlaySettings::Load() {
  Prefs* prefs = world().service<Prefs>();
  if (musicSlider) musicSlider->SetValue(prefs ? prefs->GetFloat(kMusicVolumeKey, 1) : 1);
  if (effectsSlider) effectsSlider->SetValue(prefs ? prefs->GetFloat(kEffectsVolumeKey, 1) : 1);
  level_ = GameManagerAll::instan ? GameManagerAll::instan->BotDifficulty() : 1;
  // A stored level is clamped because ShowLevel uses it as an index into difficultyTexts: a stored
  // 7 becomes 2.
  if (prefs && prefs->HasKey(GameManagerAll::kBotDifficultyKey))
    level_ = std::clamp(prefs->GetInt(GameManagerAll::kBotDifficultyKey, 1), 0, 2);
  levelChanged_ = false;
  ShowLevel();
}

void PlaySettings::Store() {
  Prefs* prefs = world().service<Prefs>();
  if (!prefs) return;
  if (musicSlider) prefs->SetFloat(kMusicVolumeKey, std::clamp(musicSlider->value, 0.0f, 1.0f));
  if (effectsSlider) prefs->SetFloat(kEffectsVolumeKey, std::clamp(effectsSlider->value, 0.0f, 1.0f));
  if (levelChanged_) prefs->SetInt(GameManagerAll::kBotDifficultyKey, level_);
  // A second Store without a new choice then leaves the level key alone.
  levelChanged_ = false;
}

void PlaySettings::_NextDifficulty() {
  // Cycles 0, 1, 2 and back to 0, which keeps level_ a valid index.
  level_ = (level_ + 1) % 3;
  levelChanged_ = true;
  ShowLevel();
}

void PlaySettings::ShowLevel() {
  if (txtDifficulty) txtDifficulty->SetText(difficultyTexts[size_t(level_)]);
}

}  // namespace sk
