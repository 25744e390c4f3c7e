/*
 * Keeps one hero marked at a time: a press arrives as a message with the hero's index, which moves
 * the frame, is stored for selected() and puts the hero's name on the label.
 */
#include "game/lobby/select_hero_first_time.h"

#include "game/profile/login_manager.h"

namespace sk {

void SelectHeroFirstTime::OnBegin() {
  for (auto& frame : boderSelect)
    if (frame) frame->SetActive(false);
}

bool SelectHeroFirstTime::OnMessage(const Message& m) {
  if (m.name == "_Select") return _Select(m.intArg), true;
  if (m.name == "_OK") return _OK(), true;
  return false;
}

void SelectHeroFirstTime::_Select(int idSelected) {
  // A button wired to a hero the picker has no frame or card for changes nothing.
  if (idSelected < 0 || idSelected >= static_cast<int>(boderSelect.size())) return;
  // Clearing every frame first spares tracking which one was lit.
  for (auto& frame : boderSelect)
    if (frame) frame->SetActive(false);
  if (boderSelect[size_t(idSelected)]) boderSelect[size_t(idSelected)]->SetActive(true);
  heroSelect = idSelected;
  // The card list may be shorter than the frame list; the label then keeps its earlier text.
  if (txtName && idSelected < static_cast<int>(heroShops.size()) && heroShops[size_t(idSelected)])
    txtName->SetText(heroShops[size_t(idSelected)]->nameHero);
}

void SelectHeroFirstTime::_OK() {
  if (LoginManager* login = LoginManager::instan) {
    if (login->topPanel) login->topPanel->SetActive(true);
    if (login->bottomPanel) login->bottomPanel->SetActive(true);
  }
  object().SetActive(false);
}

}  // namespace sk
