// Low-poly geometry for the renderer: primitive shapes, and the fighters, weapons and props
// described in content/render/figures.json, plus the procedural clips that pose a figure from
// the state its animator is in. No GL here: the renderer uploads what this builds.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sk {
class StrictReader;
namespace anim {
class Animator;
}

namespace render {

// One vertex: position, normal, colour (a = 1: multiplied by the team colour), bone, glow.
struct Vertex {
  glm::vec3 pos;
  glm::vec3 nrm;
  glm::vec4 col;
  float bone = 0;
  float glow = 0;
};

enum class Shape { Box, Sphere, Cylinder, Cone, Capsule };

enum class Detail { Fine, Coarse };

// Appends a unit shape (fits in -0.5..0.5) transformed by `m`.
void AddShape(std::vector<Vertex>& out, Shape s, const glm::mat4& m, glm::vec4 color, int bone = 0, float glow = 0,
              Detail detail = Detail::Fine);
bool ShapeByName(std::string_view name, Shape& s);

enum Bone { kPelvis, kTorso, kHead, kArmL, kArmR, kLegL, kLegR, kBoneCount };

// A figure's pose: each bone's local rotation (Euler degrees: pitch x, yaw y, roll z), the
// pelvis offset, and the whole body's rotation about its feet (falls, spins) and lift.
struct Pose {
  glm::vec3 rot[kBoneCount] = {};
  glm::vec3 pelvis{0};
  glm::vec3 body{0};
  float lift = 0;
};
Pose Lerp(const Pose& a, const Pose& b, float t);

struct FigureModel {
  std::string name;
  std::vector<Vertex> vertices;  // figure space, bone in Vertex::bone
  std::vector<Vertex> coarse;    // the same with fewer facets on its round parts
  glm::vec3 pivot[kBoneCount] = {};
  bool rigged = true;  // false: a plain model (weapons, props) with one bone
  bool fighter = true;  // a fighter in the frame's report (not the first-person view's arms)
};

class FigureLibrary {
 public:
  // Reads content/render/figures.json strictly. False with a message naming the file and the
  // path of the value.
  bool Load(const std::string& path, std::string& error);
  const FigureModel* Find(std::string_view name) const;
  const std::map<std::string, FigureModel, std::less<>>& all() const { return models_; }
  glm::vec3 teamColor(int team) const { return team == 1 ? team_[1] : team_[0]; }
  // The heroes' gallery: each figure with the model it holds, in the file's order.
  const std::vector<std::pair<std::string, std::string>>& gallery() const { return gallery_; }

 private:
  bool Read(StrictReader& r);
  // A fighter's body from its build's measures (metres) and colours.
  static void Build(FigureModel& f, float hip, float stance, glm::vec3 leg, glm::vec3 torso, float shoulder,
                    float head, float neck, glm::vec3 arm, glm::vec4 skin, glm::vec4 pants, glm::vec4 boots,
                    glm::vec4 shirt, glm::vec4 hands);
  std::map<std::string, FigureModel, std::less<>> models_;
  std::vector<std::pair<std::string, std::string>> gallery_;
  glm::vec3 team_[2] = {{0.85f, 0.24f, 0.18f}, {0.2f, 0.44f, 0.95f}};
};

// The bone matrices of a pose: each maps a point of the rest figure to where it is now.
void SkinMatrices(const FigureModel& f, const Pose& p, glm::mat4 out[kBoneCount]);

// The motions a figure is posed by, procedurally: the renderer's own words for them. The game's
// clips name one each (content/render/game.json).
enum class Motion {
  Hold,    // the weapon held in both hands, still: a clip no motion is given for
  Stand,   // idle, breathing
  Rest,    // as Stand, moving no bone over the layers below
  Run,     // legs swinging at the run speed
  Jump,
  Fall,    // falls over backwards in the first third of the clip, then lies still
  Burn,    // falls forwards, then writhes
  ArmsUp,  // arms raised and swaying
  Spin,    // turns about on the spot, arms out
  Hop,     // jumps on the spot, arms flapping
  Squat,   // bobs down and up, one arm raised
  Recoil,  // the upper body kicked back by a shot
  Aim,     // the arms only, in the hold
  Reload,  // the left hand down to the weapon and back
  Sing,    // a hand to the mouth, the head bobbing
  Rap,     // one arm pumping
  Strum,   // playing a guitar
};
inline constexpr std::array<std::string_view, 17> kMotionNames = {
    "hold", "stand", "rest", "run", "jump", "fall", "burn", "armsUp", "spin",
    "hop", "squat", "recoil", "aim", "reload", "sing", "rap", "strum"};
bool MotionByName(std::string_view name, Motion& out);

// The game's clips (animator states) and the motion each is drawn with.
struct ClipMotions {
  std::map<std::string, Motion, std::less<>> byClip;
  // A clip that is not listed holds the weapon; no clip at all stands.
  Motion Of(std::string_view clip) const;
};

// The pose a figure's animator asks for: its layers' states (with the blend from the previous
// state), the clips' playheads and the layer weights. `seconds` drives idle motion.
Pose PoseFromAnimator(const anim::Animator& a, const ClipMotions& clips, double seconds, float runSpeed);

// The pose of a motion at a playhead (normalised: 0..1 is one pass), for pictures.
Pose MotionPose(Motion m, double normalized, double seconds);

}  // namespace render
}  // namespace sk
