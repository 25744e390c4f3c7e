// Places the left hand on its weapon target during the inverse-kinematics pass.
#pragma once

#include "platform/core/content.h"

namespace sk {

class Character;

class CharacterIK : public Component {
 public:
  Ref<Character> character;
  ObjRef left_Hand_IKtarget;
  float IKWeight = 1;  // 0 or 1
  static void Describe(Fields<CharacterIK>& f) {
    f("left_Hand_IKtarget", &CharacterIK::left_Hand_IKtarget)("IKWeight", &CharacterIK::IKWeight);
  }
};

}  // namespace sk
