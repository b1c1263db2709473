// Scene and template files: what they build, the errors they give (naming
// the file and the object), LoadScene's swap and Instantiate's deep copy.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/Camera.h"
#include "engine/Canvas.h"
#include "engine/ComponentRegistry.h"
#include "engine/SceneLoader.h"
#include "engine/SceneManager.h"
#include "engine/TagsAndLayers.h"
#include "engine/UIComponents.h"
#include "engine/World.h"
#include "loop_fixture.h"
#include "support/TempFolder.h"

using namespace engine;
using enginetest::EngineTest;
using Lines = std::vector<std::string>;

namespace {

// A host-style component with fields; notes what it sees when it wakes.
class Probe : public Component {
 public:
  // The files set this to something other than 0, so a 0 in an Awake line would mean the object
  // woke before its fields were filled in.
  int value = 0;
  std::string label;
  // Static because the engine creates the probes itself and no test could hand each one a pointer.
  // It refers to the running fixture's list; while it is null the probes note nothing.
  static inline std::vector<std::string>* seen = nullptr;

 protected:
  void Awake() override {
    if (seen) seen->push_back(gameObject().name() + ".Awake value=" + std::to_string(value));
  }
  void OnDestroy() override {
    if (seen) seen->push_back(gameObject().name() + ".OnDestroy");
  }
};

// Holds something that cannot be copied.
class Unique : public Component {
 public:
  // Declaring the deleted copy constructor takes away the implicit default one, which creating the
  // component by type needs.
  Unique() = default;
  Unique(const Unique&) = delete;
  std::unique_ptr<int> data = std::make_unique<int>(1);
};

// Shared by many tests, which count on its shape: three roots, one Probe (on GameManager), and one
// object, Load, that is written inactive. Tags and layers of its own are declared at the top
// because an undeclared name is an error. MainCamera and UI are used without being declared.
const char* kScene = R"({
  "tags": ["ForwardRoot", "UIRoot"],
  "layers": {"Forward": 8},
  "objects": [
    {"name": "ForwardCanvas", "layer": "Forward",
     "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0.5, 0.5], "sizeDelta": [1334, 750]},
     "components": [{"type": "Canvas", "renderMode": "ScreenSpaceCamera", "sortingOrder": 3},
                    {"type": "CanvasScaler", "uiScaleMode": "ScaleWithScreenSize",
                     "referenceResolution": [1334, 750], "matchWidthOrHeight": 1, "screenMatchMode": "Expand"}],
     "children": [
       {"name": "Load", "tag": "ForwardRoot", "active": false,
        "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0], "anchoredPosition": [0, 0, 5]},
        "components": [{"type": "Text", "text": "Loading", "font": "Regular", "fontSize": 24, "color": [1, 0, 0]},
                       {"type": "Image", "sprite": "ui/bg", "color": [1, 1, 1, 0.5], "raycastTarget": false},
                       {"type": "Button", "interactable": false, "enabled": false}]}
     ]},
    {"name": "ForwardCamera", "tag": "MainCamera",
     "transform": {"position": [1, 2, 3], "euler": [0, 90, 0], "scale": [2, 2, 2]},
     "components": [{"type": "Camera", "clearFlags": "SolidColor", "backgroundColor": [0, 0, 0, 1], "depth": 2,
                     "cullingMask": ["Forward", "UI"], "orthographic": true, "orthographicSize": 3.75}]},
    {"name": "GameManager", "components": [{"type": "Probe", "value": 7, "label": "gm"}]}
  ]
})";

// Makes Probe and Unique known to the scene loader and collects what the probes note, along with a
// folder for tests that load from disk.
class SceneFileTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Each field() ties a JSON key to a member. A type that is not registered, or a key that is
    // not listed, fails the load.
    ComponentRegistry::instance().add<Probe>("Probe").field("value", &Probe::value).field("label", &Probe::label);
    ComponentRegistry::instance().add<Unique>("Unique");
    Probe::seen = &seen;
  }
  void TearDown() override {
    // The base fixture tears down first, while the list is still connected, so that probes
    // destroyed there can write to it. The pointer is cleared afterwards because the list goes
    // away with the fixture.
    EngineTest::TearDown();
    Probe::seen = nullptr;
  }
  // Returns the path to hand to LoadScene.
  std::string write(const std::string& name, const std::string& text) { return dir.write(name, text); }

  std::vector<std::string> seen;
  testsupport::TempFolder dir{"velmor-scene"};
};

TEST_F(SceneFileTest, BuildsObjectsWithTheirFields) {
  SceneLoadResult r = SceneManager::LoadScene(write("first.scene.json", kScene));
  ASSERT_TRUE(r.ok) << r.error;
  // Only top-level objects count as roots; Load is a child of ForwardCanvas.
  EXPECT_EQ(r.roots.size(), 3u);
  // The scene's name is the file name without ".scene.json".
  EXPECT_EQ(SceneManager::activeSceneName(), "first");
  EXPECT_EQ(LayerMask::NameToLayer("Forward"), 8);

  GameObject* canvas = GameObject::Find("ForwardCanvas");
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->layer(), 8);
  auto* c = canvas->GetComponent<Canvas>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->renderMode, RenderMode::ScreenSpaceCamera);
  EXPECT_EQ(c->sortingOrder, 3);
  auto* scaler = canvas->GetComponent<CanvasScaler>();
  EXPECT_EQ(scaler->uiScaleMode, ScaleMode::ScaleWithScreenSize);
  EXPECT_EQ(scaler->referenceResolution, Vector2(1334, 750));
  EXPECT_EQ(scaler->screenMatchMode, ScreenMatchMode::Expand);
  EXPECT_FLOAT_EQ(scaler->matchWidthOrHeight, 1);

  EXPECT_EQ(GameObject::Find("Load"), nullptr) << "written inactive";
  // Find passes over inactive objects, so Load has to be fetched by the lookup that includes them,
  // here by its path from the root.
  GameObject* load = GameObject::FindIncludingInactive("ForwardCanvas/Load");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->tag(), "ForwardRoot");
  // The anchors span the whole parent and sizeDelta is 0, so Load is as large as the canvas. The
  // rect is measured from the centered pivot: -1334 / 2 = -667 and -750 / 2 = -375.
  EXPECT_EQ(load->rectTransform()->rect(), Rect(-667, -375, 1334, 750));
  // The third number of anchoredPosition becomes the local z.
  EXPECT_FLOAT_EQ(load->transform().localPosition().z, 5);
  auto* text = load->GetComponent<Text>();
  EXPECT_EQ(text->text, "Loading");
  EXPECT_EQ(text->font, "Regular");
  EXPECT_EQ(text->fontSize, 24);
  // A color of three numbers gets an alpha of 1.
  EXPECT_EQ(text->color, Color(1, 0, 0, 1));
  auto* image = load->GetComponent<Image>();
  EXPECT_EQ(image->sprite, "ui/bg");
  EXPECT_EQ(image->color, Color(1, 1, 1, 0.5f));
  EXPECT_FALSE(image->raycastTarget);
  auto* button = load->GetComponent<Button>();
  // Two separate switches: interactable is the button's own field, while enabled belongs to the
  // component.
  EXPECT_FALSE(button->interactable);
  EXPECT_FALSE(button->enabled());

  Camera* camera = Camera::main();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->clearFlags, CameraClearFlags::SolidColor);
  // The mask has one bit for each layer named in the file: Forward is 8 by the file's own table,
  // and UI is 5.
  EXPECT_EQ(camera->cullingMask, (1 << 8) | (1 << 5));
  EXPECT_TRUE(camera->orthographic);
  EXPECT_FLOAT_EQ(camera->orthographicSize, 3.75f);
  EXPECT_FLOAT_EQ(camera->depth, 2);
  EXPECT_EQ(camera->transform().position(), Vector3(1, 2, 3));
  EXPECT_EQ(camera->transform().localScale(), Vector3(2, 2, 2));
  EXPECT_EQ(camera->transform().rotation(), Quaternion::Euler(0, 90, 0));

  // Awake saw the field from the file.
  EXPECT_EQ(seen, (Lines{"GameManager.Awake value=7"}));
  EXPECT_EQ(GameObject::Find("GameManager")->GetComponent<Probe>()->label, "gm");
}

TEST_F(SceneFileTest, RectOffsetsApplyAfterAnchorsWhateverTheKeyOrder) {
  // The offsets stand before the anchors and sizeDelta comes last. Since offsets and size describe
  // the same edges, applying the keys as written would let the final sizeDelta of 0 wipe out the
  // insets.
  const char* scene = R"({"objects": [{"name": "Root", "rect": {"sizeDelta": [1000, 500]}, "children": [
    {"name": "Inset", "rect": {"offsetMax": [-30, -40], "offsetMin": [10, 20], "anchorMax": [1, 1],
                               "anchorMin": [0, 0], "sizeDelta": [0, 0]}}]}]})";
  ASSERT_TRUE(SceneManager::LoadSceneFromText(scene, "inset.scene.json").ok);
  RectTransform* inset = GameObject::Find("Root/Inset")->rectTransform();
  EXPECT_EQ(inset->offsetMin(), Vector2(10, 20));
  EXPECT_EQ(inset->offsetMax(), Vector2(-30, -40));
  // The stretched rect starts at 1000 by 500 and loses the insets on both sides: 1000 - 10 - 30 =
  // 960 and 500 - 20 - 40 = 440.
  EXPECT_EQ(inset->rect().size(), Vector2(960, 440));
}

// Each broken file gives one error naming the file and, where there is
// one, the object; nothing it began to build is left behind.
struct ErrorCase {
  // Also becomes part of the test's name, so it may hold only letters and digits.
  const char* name;
  const char* text;
  const char* error;  // the part after the file name
};

// Builds on the scene fixture, so the broken files can use Probe and a probe that woke would leave
// a line in seen.
class SceneErrors : public SceneFileTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SceneErrors, NameFileAndObject) {
  const ErrorCase& tc = GetParam();
  // Taken before the load, so that any object left over from a half-built scene shows as a
  // difference.
  const size_t liveBefore = ObjectRegistry::liveCount();
  // The second argument only labels the text for messages; no file of that name is read. The
  // folder part is kept in the error.
  SceneLoadResult r = SceneManager::LoadSceneFromText(tc.text, "ui/broken.scene.json");
  EXPECT_FALSE(r.ok);
  const std::string expected = std::string("ui/broken.scene.json: ") + tc.error;
  // Compared as a prefix, because some messages go on: the bad JSON one with the parser's detail,
  // the enum one with the remaining values.
  EXPECT_EQ(r.error.substr(0, expected.size()), expected) << r.error;
  EXPECT_EQ(ObjectRegistry::liveCount(), liveBefore);
  EXPECT_TRUE(World::instance().sceneRoots().empty());
  EXPECT_TRUE(seen.empty()) << "nothing woke";
}

// Objects are named by their path from the root, as in "Canvas/Load/Tip", and "?" stands for one
// whose name could not be read. Several cases fail late on purpose of the checks above:
// UnknownField has a Probe on an outer object that must not wake, and SecondRootFails has a good
// first root that must be gone again.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneErrors,
    ::testing::Values(
        ErrorCase{"BadJson", R"({"objects": [ {"name": "A",  ])", "bad JSON: "},
        ErrorCase{"NotAnObject", R"([1, 2])", "the top level must be an object"},
        ErrorCase{"NoObjects", R"({"tags": []})", "\"objects\" must be an array of objects"},
        ErrorCase{"UnknownTopKey", R"({"objects": [], "object": []})", "unknown key \"object\""},
        ErrorCase{"UnknownField",
                  R"({"objects": [{"name": "Canvas", "components": [{"type": "Probe", "value": 1}], "children": [
                       {"name": "Load", "children": [
                         {"name": "Tip", "components": [{"type": "Text", "fontsize": 3}]}]}]}]})",
                  "object \"Canvas/Load/Tip\": component Text has no field \"fontsize\""},
        ErrorCase{"UnknownType", R"({"objects": [{"name": "A", "components": [{"type": "Sprite"}]}]})",
                  "object \"A\": unknown component type \"Sprite\""},
        ErrorCase{"WrongFieldType",
                  R"({"objects": [{"name": "A", "components": [{"type": "Text", "fontSize": "big"}]}]})",
                  "object \"A\": Text.fontSize: expected an integer"},
        ErrorCase{"BadEnum",
                  R"({"objects": [{"name": "A", "components": [{"type": "Camera", "clearFlags": "Sky"}]}]})",
                  "object \"A\": Camera.clearFlags: expected one of \"Skybox\""},
        ErrorCase{"UnknownCullingLayer",
                  R"({"objects": [{"name": "A", "components": [{"type": "Camera", "cullingMask": ["Nope"]}]}]})",
                  "object \"A\": Camera.cullingMask: unknown layer \"Nope\""},
        ErrorCase{"UndeclaredTag", R"({"objects": [{"name": "A", "tag": "UIRoot"}]})",
                  "object \"A\": tag \"UIRoot\" is not defined"},
        ErrorCase{"UndeclaredLayer", R"({"objects": [{"name": "A", "layer": "Forward"}]})",
                  "object \"A\": layer \"Forward\" is not defined"},
        ErrorCase{"UnknownObjectKey", R"({"objects": [{"name": "A", "activ": false}]})",
                  "object \"A\": unknown key \"activ\""},
        ErrorCase{"UnknownRectField", R"({"objects": [{"name": "A", "rect": {"size": [1, 2]}}]})",
                  "object \"A\": rect has no field \"size\""},
        ErrorCase{"ShortVector", R"({"objects": [{"name": "A", "transform": {"position": [1]}}]})",
                  "object \"A\": transform.position: expected an array of 2 to 3 numbers"},
        ErrorCase{"SecondRootFails", R"({"objects": [{"name": "Good"}, {"name": "B", "children": [7]}]})",
                  "object \"B/?\": expected an object"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneFileTest, MissingFileIsAnErrorNamingIt) {
  // The folder exists but nothing was written under this name, so opening the file is what fails.
  const std::string path = (dir / "none.scene.json").string();
  SceneLoadResult r = SceneManager::LoadScene(path);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, path + ": cannot open");
}

// One rule for every caller that names a packaged scene: without ".json"
// the name gets ".scene.json"; the read's error comes back as the load's.
TEST_F(SceneFileTest, PackagedScenesAreNamedWithOrWithoutTheirExtension) {
  // The same scene under both kinds of name, so that only the naming rule differs between the
  // cases.
  write("main.scene.json", kScene);
  write("plain.json", kScene);
  struct Case {
    const char* name;
    const char* entry;
  } cases[] = {{"main", "main.scene.json"}, {"main.scene.json", "main.scene.json"}, {"plain.json", "plain.json"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "main" gains ".scene.json", while a name that already ends in ".json" is kept, so
    // "plain.json" does not become "plain.json.scene.json".
    EXPECT_EQ(SceneManager::SceneEntryName(c.name), c.entry);
    SceneLoadResult r = SceneManager::LoadPackagedScene(dir.path().string(), c.name);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_NE(GameObject::Find("GameManager"), nullptr);
  }
  SceneLoadResult missing = SceneManager::LoadPackagedScene(dir.path().string(), "none");
  EXPECT_FALSE(missing.ok);
  // The message shows the completed entry name, not the short one the caller gave.
  EXPECT_EQ(missing.error, "cannot read " + dir.path().string() + "/none.scene.json");
  EXPECT_NE(GameObject::Find("GameManager"), nullptr) << "a failed read leaves the running scene";
}

TEST_F(SceneFileTest, LoadSceneReplacesAllButKeptObjects) {
  GameObject* kept = GameObject::Create("Kept");
  kept->AddComponent<Probe>()->value = 1;
  // Marks the object to outlive the scene change; Old has no such mark and must go.
  DontDestroyOnLoad(kept);
  GameObject* old = GameObject::Create("Old");
  old->AddComponent<Probe>();
  // The raw pointer dangles once the scene is replaced. The handle can still be asked whether its
  // object is alive.
  Handle<GameObject> oldHandle(old);
  useStep(0.5);
  // Lets 1.5 s pass, so that a level time of 0 after the load can only come from a reset.
  step(3);
  // Drops the Awake lines of Kept and Old, leaving only what the load itself causes.
  seen.clear();

  ASSERT_TRUE(SceneManager::LoadSceneFromText(kScene, "main.scene.json").ok);
  EXPECT_FALSE(oldHandle.alive());
  // The pointer is the same, so the kept object itself lived on and was not rebuilt.
  EXPECT_EQ(GameObject::Find("Kept"), kept);
  EXPECT_DOUBLE_EQ(Time::timeSinceLevelLoad(), 0);
  EXPECT_EQ(seen, (Lines{"Old.OnDestroy", "GameManager.Awake value=7"})) << "the old scene goes before the new wakes";

  // A broken scene leaves the running one alone.
  ASSERT_FALSE(SceneManager::LoadSceneFromText("{", "bad.scene.json").ok);
  EXPECT_NE(GameObject::Find("GameManager"), nullptr);
  // The failed load did not change the active scene's name either.
  EXPECT_EQ(SceneManager::activeSceneName(), "main");
}

TEST_F(SceneFileTest, InstantiateMakesAnIndependentDeepCopy) {
  ASSERT_TRUE(SceneManager::LoadSceneFromText(kScene, "main.scene.json").ok);
  GameObject* canvas = GameObject::Find("ForwardCanvas");
  GameObject* load = GameObject::FindIncludingInactive("ForwardCanvas/Load");
  // Changed after loading, so the copy can only get this text from the live object and not from
  // the scene file.
  load->GetComponent<Text>()->text = "original";

  GameObject* copy = Instantiate(*canvas);
  ASSERT_NE(copy, nullptr);
  // The copied root gets "(Clone)" after its name; its children keep theirs, which is why "Load"
  // is found below.
  EXPECT_EQ(copy->name(), "ForwardCanvas(Clone)");
  EXPECT_EQ(copy->layer(), 8);
  EXPECT_EQ(copy->GetComponent<CanvasScaler>()->referenceResolution, Vector2(1334, 750));
  Transform* copiedLoad = copy->transform().Find("Load");
  ASSERT_NE(copiedLoad, nullptr);
  EXPECT_FALSE(copiedLoad->gameObject().activeSelf()) << "active flags are copied";
  EXPECT_EQ(copiedLoad->gameObject().tag(), "ForwardRoot");
  // The stretched child works out its size from its own parent, the copied canvas, and comes to
  // the same rect as the original.
  EXPECT_EQ(copiedLoad->gameObject().rectTransform()->rect(), Rect(-667, -375, 1334, 750));
  Text* copiedText = copiedLoad->gameObject().GetComponent<Text>();
  ASSERT_NE(copiedText, nullptr);
  EXPECT_EQ(copiedText->text, "original");
  EXPECT_FALSE(copiedLoad->gameObject().GetComponent<Button>()->enabled());

  // Changing one side leaves the other.
  copiedText->text = "copy";
  copiedLoad->gameObject().setName("Renamed");
  copiedLoad->setLocalScale({3, 3, 3});
  // Text, name and scale cover the three places where state could still be shared: the component,
  // the object and the transform.
  EXPECT_EQ(load->GetComponent<Text>()->text, "original");
  EXPECT_EQ(load->name(), "Load");
  EXPECT_EQ(load->transform().localScale(), Vector3(1, 1, 1));
  EXPECT_NE(copiedText, load->GetComponent<Text>());

  // Destroying the original does not touch the copy.
  Handle<Text> copyHandle(copiedText);
  // The immediate form destroys the object within the call, so the handle can be checked without
  // running a frame.
  DestroyImmediate(canvas);
  EXPECT_TRUE(copyHandle.alive());
  EXPECT_EQ(copyHandle->text, "copy");
}

TEST_F(SceneFileTest, CopiesStartTheirOwnLifecycle) {
  ASSERT_TRUE(SceneManager::LoadSceneFromText(kScene, "main.scene.json").ok);
  GameObject* manager = GameObject::Find("GameManager");
  // Differs from the 7 in the file. The copy's Awake line then shows that it took the live value
  // and had it before waking.
  manager->GetComponent<Probe>()->value = 9;
  seen.clear();
  GameObject* parent = GameObject::Create("Parent");
  parent->transform().setPosition({5, 0, 0});
  GameObject* copy = Instantiate(*manager, &parent->transform());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(seen, (Lines{"GameManager(Clone).Awake value=9"}));
  EXPECT_EQ(copy->transform().parent(), &parent->transform());
  // GameManager stands at the origin, and the copy keeps that as its local position, so under a
  // parent at x = 5 it lands at x = 5 in the world.
  EXPECT_EQ(copy->transform().position(), Vector3(5, 0, 0));

  // Given a component, Instantiate returns the component of the same type on the new object, not
  // the object.
  Probe* copiedProbe = Instantiate(*manager->GetComponent<Probe>());
  ASSERT_NE(copiedProbe, nullptr);
  EXPECT_EQ(copiedProbe->value, 9);
  EXPECT_NE(copiedProbe, manager->GetComponent<Probe>());
}

TEST_F(SceneFileTest, UncopyableComponentIsLeftOutWithAWarning) {
  GameObject* g = GameObject::Create("G");
  g->AddComponent<Unique>();
  // Added after Unique, so the copying has to go on past the component it leaves out.
  g->AddComponent<Probe>();
  // Must be in place before Instantiate, which is what logs the warning.
  LogCapture log;
  GameObject* copy = Instantiate(*g);
  EXPECT_EQ(copy->GetComponent<Unique>(), nullptr);
  EXPECT_NE(copy->GetComponent<Probe>(), nullptr);
  EXPECT_TRUE(log.contains("Instantiate: Unique on G cannot be copied; left out"));
}

TEST_F(SceneFileTest, TemplatesStayOutOfTheSceneUntilInstantiated) {
  const char* prefab = R"({"name": "Panel", "rect": {"sizeDelta": [200, 100]},
    "components": [{"type": "Probe", "value": 3}],
    "children": [{"name": "Title", "components": [{"type": "Text", "text": "Hi"}]}]})";
  TemplateResult t = LoadTemplate(prefab, "ui/Panel.prefab.json");
  ASSERT_TRUE(t.ok) << t.error;
  // The asset mark sets a template apart from scene objects. Lookups do not find it, not even the
  // one that includes inactive objects.
  EXPECT_TRUE(t.root->isAsset());
  EXPECT_EQ(GameObject::FindIncludingInactive("Panel"), nullptr);
  // Two frames go by to give the template's probe a chance to wake, if it took part in the loop at
  // all.
  step(2);
  EXPECT_TRUE(seen.empty()) << "a template never wakes";

  GameObject* panel = Instantiate(*t.root);
  ASSERT_NE(panel, nullptr);
  // The mark is not copied: the new object belongs to the scene and wakes at once, with the value
  // 3 from the template.
  EXPECT_FALSE(panel->isAsset());
  EXPECT_EQ(seen, (Lines{"Panel(Clone).Awake value=3"}));
  EXPECT_EQ(panel->transform().Find("Title")->gameObject().GetComponent<Text>()->text, "Hi");
  EXPECT_EQ(panel->rectTransform()->sizeDelta(), Vector2(200, 100));

  // A template's own errors name its file; a scene-form template must hold one object.
  TemplateResult bad = LoadTemplate(R"({"name": "P", "components": [{"type": "Image", "sprit": "x"}]})",
                                    "ui/Bad.prefab.json");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error, "ui/Bad.prefab.json: object \"P\": component Image has no field \"sprit\"");
  // The text may also be written in the scene form with an "objects" list, but then two objects
  // are refused and the count is given.
  TemplateResult two = LoadTemplate(R"({"objects": [{"name": "A"}, {"name": "B"}]})", "two.prefab.json");
  EXPECT_FALSE(two.ok);
  EXPECT_EQ(two.error, "two.prefab.json: a template holds exactly one object, found 2");
  TemplateResult broken = LoadTemplate("{nope", "broken.prefab.json");
  // rfind from position 0 gives 0 only if the text starts with this prefix; what the JSON parser
  // adds after it is left open.
  EXPECT_EQ(broken.error.rfind("broken.prefab.json: bad JSON: ", 0), 0u) << broken.error;
}

}  // namespace
