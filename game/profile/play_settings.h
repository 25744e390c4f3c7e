// The settings both settings panels share (the home screen's and the match's): the music and the
// effects volume, and the bots' level. They are stored in the key-value store beside the other
// settings; the window client reads the volumes every frame, the arena reads the level when it
// loads, so a level chosen during a match holds from the next one.
#pragma once

#include <array>
#include <string>

#include "platform/core/content.h"
#include "platform/ui/ui.h"

namespace sk {

class PlaySettings : public Component {
 public:
  static constexpr const char* kMusicVolumeKey = "MusicVolume";
  static constexpr const char* kEffectsVolumeKey = "EffectsVolume";

  Ref<Slider> musicSlider;    // 0..1
  Ref<Slider> effectsSlider;  // 0..1
  Ref<Label> txtDifficulty;   // "Bots: Easy"
  std::array<std::string, 3> difficultyTexts{"Bots: Easy", "Bots: Normal", "Bots: Hard"};

  static void Describe(Fields<PlaySettings>& f);
  static void DescribeMethods(Methods& m);

  // The panel opens: the widgets show what is stored (the level the next match will have).
  void Load();
  // Apply: the widgets' values are stored. The level is stored only when the player changed it,
  // so a new account that never chose keeps its Easy first matches.
  void Store();
  // The bots button: the next level, shown (stored by Store).
  void _NextDifficulty();

 private:
  int level_ = 1;
  bool levelChanged_ = false;
  void ShowLevel();
};

}  // namespace sk
