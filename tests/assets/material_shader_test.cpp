// Shaders and materials, and the helpers that re-bind the shaders of objects
// from bundles, grey out and light up images and tint models.
#include "AssetsFixture.h"

using namespace assetstest;

namespace {

using engine::Material;
using engine::Shader;
using engine::ShaderPropertyType;

// ---- shader source ----

TEST(ShaderSource, ReadsTheNameAndTheProperties) {
  // Puts an attribute, both comment styles and five property types into one source. The _Color
  // inside the CGPROGRAM block is shader code and must not be counted as a sixth property.
  const char* source = R"(// a comment before
Shader "Velmor/Test" {
  Properties {
    [PerRendererData] _MainTex ("Sprite", 2D) = "white" {}
    _Color ("Tint", Color) = (1, 0.5, 0, 1)
    _Glow ("Glow", Range(0, 3)) = 1.5
    _Steps ("Steps", Int) = 4
    /* block comment */ _Dir ("Direction", Vector) = (0, 1, 0)
  }
  SubShader { Pass { CGPROGRAM float4 _Color; ENDCG } }
})";
  std::string error;
  auto shader = Shader::FromSource(source, &error);
  ASSERT_TRUE(shader) << error;
  EXPECT_EQ(shader->name(), "Velmor/Test");
  ASSERT_EQ(shader->properties().size(), 5u);
  EXPECT_EQ(shader->FindProperty("_MainTex")->type, ShaderPropertyType::Texture);
  EXPECT_EQ(shader->FindProperty("_MainTex")->defaultTexture, "white");
  EXPECT_EQ(shader->FindProperty("_Color")->defaultColor, engine::Color(1, 0.5f, 0, 1));
  EXPECT_EQ(shader->FindProperty("_Glow")->defaultFloat, 1.5f);
  // Int and Range defaults are both kept in defaultFloat, so there is no separate integer field to
  // read.
  EXPECT_EQ(shader->FindProperty("_Steps")->defaultFloat, 4);
  // Three numbers are enough for a Vector or a Color; the fourth is filled in as 1, so (0, 1, 0)
  // reads as (0, 1, 0, 1).
  EXPECT_EQ(shader->FindProperty("_Dir")->defaultColor, engine::Color(0, 1, 0, 1));
  EXPECT_FALSE(shader->HasProperty("_Other"));
  // Not in the application's table until registered.
  EXPECT_EQ(Shader::Find("Velmor/Test"), nullptr);
}

TEST(ShaderSource, ANameAloneIsAShader) {
  auto shader = Shader::FromSource("Shader \"UI/Grey\" {}");
  ASSERT_TRUE(shader);
  EXPECT_EQ(shader->name(), "UI/Grey");
  EXPECT_TRUE(shader->properties().empty());
}

TEST(ShaderSource, RefusesWhatItCannotRead) {
  // In order: empty text, no Shader keyword, no name, an empty name, a colour with two numbers, a
  // range with one bound, an unknown type, an unquoted texture default, and two sources that end
  // before their braces close.
  const char* bad[] = {
      "",
      "Properties {}",
      "Shader {}",
      "Shader \"\" {}",
      "Shader \"A\" { Properties { _C (\"c\", Color) = (1, 1) } }",
      "Shader \"A\" { Properties { _G (\"g\", Range(0)) = 1 } }",
      "Shader \"A\" { Properties { _X (\"x\", Matrix) = 1 } }",
      "Shader \"A\" { Properties { _T (\"t\", 2D) = white } }",
      "Shader \"A\" { Properties { _C (\"c\", Color) = (1, 1, 1, 1)",
      "Shader \"A\" { SubShader { ",
  };
  for (const char* source : bad) {
    std::string error;
    EXPECT_FALSE(Shader::FromSource(source, &error)) << source;
    // A refusal has to give a reason as well as a null result, since callers print the error text.
    EXPECT_FALSE(error.empty()) << source;
  }
}

TEST(ShaderTable, KnowsTheBuiltInShadersAndTakesRegistrations) {
  // The table is shared by the whole process, so it is put back to the built-in shaders before
  // anything is checked.
  Shader::ResetRegistry();
  for (const char* name : {"UI/Default", "Velmor/Image", "Velmor/ImageGlow", "Standard"})
    EXPECT_TRUE(Shader::Find(name)) << name;
  EXPECT_TRUE(Shader::Find("Velmor/ImageGlow")->HasProperty("_Glow"));
  auto mine = Shader::Create("UI/Default");
  // Registration goes by name: the new "UI/Default" takes the place of the built-in one. Create
  // alone does not put a shader in the table.
  Shader::Register(mine);
  EXPECT_EQ(Shader::Find("UI/Default"), mine);
  // Removes the replacement again, so that later tests that look up "UI/Default" do not get this
  // one.
  Shader::ResetRegistry();
  EXPECT_NE(Shader::Find("UI/Default"), mine);
}

// ---- materials ----

TEST(MaterialValues, UnsetValuesReadAsTheShaderDefaults) {
  Material m(Shader::Find("Velmor/ImageGlow"));
  EXPECT_EQ(m.color(), engine::Color::white());
  EXPECT_EQ(m.GetFloat("_Glow"), 0);
  // A name that is neither declared by the shader nor set on the material reads as clear, not as
  // an error.
  EXPECT_EQ(m.GetColor("_Undeclared"), engine::Color::clear());
  EXPECT_FALSE(m.HasProperty("_Undeclared"));
  // Setting an undeclared name stores the value on the material itself, after which HasProperty
  // answers true even though the shader does not know it.
  m.SetColor("_Undeclared", engine::Color::red());
  EXPECT_TRUE(m.HasProperty("_Undeclared"));
  EXPECT_EQ(m.GetColor("_Undeclared"), engine::Color::red());
  // A copy takes over the values, undeclared ones included, and points at the same shader, but is
  // an object with its own id.
  Material copy(m);
  EXPECT_NE(copy.objectId().index, m.objectId().index);
  EXPECT_EQ(copy.GetColor("_Undeclared"), engine::Color::red());
  EXPECT_EQ(copy.shader(), m.shader());
}

TEST(MaterialDescription, ReadsEveryKindOfValue) {
  std::string error;
  // The empty second argument means that no function looks the shader up. The material then gets a
  // shader object of its own that only shares the name with the registered one, which is the state
  // RefreshShader repairs further down.
  auto m = Material::FromJson(
      R"({"shader": "UI/Default", "color": [1, 0, 0], "colors": {"_Tint": [0, 1, 0, 0.5]},
          "floats": {"_Glow": 2}, "textures": {"_MainTex": "bg"}})",
      {}, &error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->shader()->name(), "UI/Default");
  EXPECT_NE(m->shader(), Shader::Find("UI/Default"));  // a bundle's own reference
  // The description gives three numbers; the missing alpha becomes 1.
  EXPECT_EQ(m->color(), engine::Color(1, 0, 0, 1));
  EXPECT_EQ(m->GetColor("_Tint"), engine::Color(0, 1, 0, 0.5f));
  EXPECT_EQ(m->GetFloat("_Glow"), 2);
  ASSERT_TRUE(m->GetTexture("_MainTex"));
  EXPECT_EQ(m->GetTexture("_MainTex")->name, "bg");

  // With a lookup function the material takes whatever shader that returns, here the registered
  // one itself.
  auto resolved = Material::FromJson(R"({"shader": "UI/Default"})",
                                     [](const std::string& name) { return Shader::Find(name); });
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->shader(), Shader::Find("UI/Default"));
}

TEST(MaterialDescription, RefusesBadDescriptions) {
  // Covers text that is not an object, a shader that is absent, empty or not a string, and values
  // of the wrong size or type. The misspelt "colour" shows that an unknown key is refused and not
  // skipped.
  const char* bad[] = {
      "not json",
      "[1, 2]",
      R"({"color": [1, 1, 1]})",
      R"({"shader": ""})",
      R"({"shader": 3})",
      R"({"shader": "A", "colour": [1, 1, 1]})",
      R"({"shader": "A", "color": [1, 1]})",
      R"({"shader": "A", "color": ["r", 1, 1]})",
      R"({"shader": "A", "floats": {"_G": "x"}})",
      R"({"shader": "A", "floats": [1]})",
      R"({"shader": "A", "textures": {"_T": 1}})",
  };
  for (const char* text : bad) {
    std::string error;
    EXPECT_FALSE(Material::FromJson(text, {}, &error)) << text;
    // rfind with position 0 can match only at the very start, so this checks that the message
    // begins with "material: ".
    EXPECT_EQ(error.rfind("material: ", 0), 0u) << text;
  }
}

// ---- helpers on objects from bundles ----

class ShaderHelpers : public AssetsTest {
 protected:
  void SetUp() override {
    AssetsTest::SetUp();
    // The component types used in the description below have to be known before the template is
    // built from it.
    engine::registerMaterialComponents(engine::ComponentRegistry::instance());
    storeManifest({{"role/r1.varn3d", {}}});
    // Each part of the tree serves a case: shaders the application knows and one it does not, an
    // empty material slot, plain and skinned renderers, materials on a CanvasRenderer beside an
    // Image or a SkeletonGraphic, and an inactive child.
    storeBundle("role/r1.varn3d", {templ("Hero", R"({"name": "Hero", "components": [
        {"type": "MeshRenderer", "materials": [{"shader": "UI/Default"}, {"shader": "Custom/Unknown"}, null]}],
      "children": [
        {"name": "Body", "components": [{"type": "SkinnedMeshRenderer", "materials": [
            {"shader": "Standard", "color": [1, 0, 0, 1]}, {"shader": "Custom/Unknown", "color": [0, 0, 1, 1]}]}]},
        {"name": "Label", "components": [{"type": "Image"}, {"type": "CanvasRenderer", "material": {"shader": "Velmor/Image"}}]},
        {"name": "Spine", "components": [{"type": "SkeletonGraphic"}, {"type": "CanvasRenderer", "material": {"shader": "UI/Default"}}]},
        {"name": "Hidden", "active": false, "components": [{"type": "MeshRenderer", "materials": [{"shader": "UI/Default"}]},
                                                          {"type": "Image"}]}]})")});
    ASSERT_TRUE(initialize());
    Answer answer;
    resources->LoadPrefab("r1", "Hero", record(answer));
    ASSERT_TRUE(stepUntil([&] { return answer.called; }));
    // The cast gives null when the answer is not a game object, and the check below then stops the
    // test before hero is used.
    hero = dynamic_cast<engine::GameObject*>(answer.objects.at(0));
    ASSERT_TRUE(hero) << "template did not load";
  }

  // The result of Find is used unchecked, so the name has to exist under root.
  engine::GameObject* child(engine::GameObject* root, const char* name) {
    return &root->transform().Find(name)->gameObject();
  }

  // The loaded template itself. Tests work on instantiated copies and use it to see whether a
  // change leaked back.
  engine::GameObject* hero = nullptr;
};

TEST_F(ShaderHelpers, RefreshShaderRebindsEveryMaterialOfTheActiveSubtreeToTheApplicationsShader) {
  engine::GameObject* copy = engine::Instantiate(*hero);
  // A reference to the renderer's own list, so the checks after the refresh read the current
  // materials and not an earlier copy.
  auto& mats = copy->GetComponent<engine::MeshRenderer>()->sharedMaterials;
  ASSERT_EQ(mats.size(), 3u);
  const auto unknownBefore = mats[1]->shader();
  // Makes sure the shader starts out as the bundle's own; otherwise the check after the refresh
  // would pass without anything having been re-bound.
  ASSERT_NE(mats[0]->shader(), Shader::Find("UI/Default"));

  AssetUtil::RefreshShader(copy);
  EXPECT_EQ(mats[0]->shader(), Shader::Find("UI/Default"));
  EXPECT_EQ(mats[1]->shader(), unknownBefore);  // unknown to the application: kept
  EXPECT_EQ(mats[2], nullptr);
  auto* label = child(copy, "Label")->GetComponent<engine::Image>();
  // Graphics keep their material on the CanvasRenderer beside them, so they are read through
  // GraphicMaterial and not from a material list.
  EXPECT_EQ(engine::GraphicMaterial(*label)->shader(), Shader::Find("Velmor/Image"));
  auto* spine = child(copy, "Spine")->GetComponent<engine::SkeletonGraphic>();
  EXPECT_EQ(engine::GraphicMaterial(*spine)->shader(), Shader::Find("UI/Default"));
  // Inactive objects are left alone.
  auto& hidden = child(copy, "Hidden")->GetComponent<engine::MeshRenderer>()->sharedMaterials;
  EXPECT_NE(hidden[0]->shader(), Shader::Find("UI/Default"));
  // Skinned meshes are renderers too.
  EXPECT_EQ(child(copy, "Body")->GetComponent<engine::SkinnedMeshRenderer>()->sharedMaterials[0]->shader(),
            Shader::Find("Standard"));
  // A null root has to be accepted without a crash.
  AssetUtil::RefreshShader(nullptr);
}

TEST_F(ShaderHelpers, RefreshModelShaderResetsTheColourAndNamesUnknownShadersOnScreen) {
  engine::GameObject* copy = engine::Instantiate(*hero);
  AssetUtil::RefreshModelShader(copy);
  auto* body = child(copy, "Body")->GetComponent<engine::SkinnedMeshRenderer>();
  // materials() gives this renderer its own materials, while sharedMaterials are the ones the
  // template holds. That is why the colours can turn white here while the template stays red.
  const auto& mats = body->materials();
  EXPECT_EQ(mats[0]->shader(), Shader::Find("Standard"));
  // A shader the application does not have is left in place and its name logged, but the colour of
  // that material is reset all the same.
  EXPECT_EQ(mats[1]->shader()->name(), "Custom/Unknown");
  EXPECT_TRUE(capture->contains("没有找到shader:Custom/Unknown"));
  EXPECT_EQ(mats[0]->color(), engine::Color::white());
  EXPECT_EQ(mats[1]->color(), engine::Color::white());
  // The template keeps its own colours.
  auto* templBody = child(hero, "Body")->GetComponent<engine::SkinnedMeshRenderer>();
  EXPECT_EQ(templBody->sharedMaterials[0]->color(), engine::Color(1, 0, 0, 1));
}

TEST_F(ShaderHelpers, SetModelColorTintsOnlyThatModel) {
  engine::GameObject* a = engine::Instantiate(*hero);
  engine::GameObject* b = engine::Instantiate(*hero);
  AssetUtil::SetModelColor(a, 0.2f, 0.4f, 0.6f, 0.8f);
  // Reads slot i of the Body renderer, whose two materials start out red and blue.
  auto colorOf = [&](engine::GameObject* g, size_t i) {
    return child(g, "Body")->GetComponent<engine::SkinnedMeshRenderer>()->materials()[i]->color();
  };
  EXPECT_EQ(colorOf(a, 0), engine::Color(0.2f, 0.4f, 0.6f, 0.8f));
  EXPECT_EQ(colorOf(a, 1), engine::Color(0.2f, 0.4f, 0.6f, 0.8f));
  // Both copies come from one template, so a tint written to the shared materials would show up
  // here instead of the original red.
  EXPECT_EQ(colorOf(b, 0), engine::Color(1, 0, 0, 1));
}

TEST_F(ShaderHelpers, GreyFilterReachesInactiveImagesAndIsUndone) {
  engine::GameObject* copy = engine::Instantiate(*hero);
  // Gives the root an image too, so the test also covers the object the helper is called on and
  // not just its children.
  copy->AddComponent<engine::Image>();
  AssetUtil::SetGreyFilterForChildren(copy, true);
  std::vector<engine::Image*> images = copy->GetComponentsInChildren<engine::Image>(true);
  ASSERT_EQ(images.size(), 3u);  // own, Label, Hidden
  for (auto* image : images) {
    ASSERT_TRUE(engine::GraphicMaterial(*image));
    // The images all point at the one grey material, so a change made to GrayMat would show on
    // each of them.
    EXPECT_EQ(engine::GraphicMaterialShared(*image), AssetUtil::GrayMat());
  }
  EXPECT_EQ(AssetUtil::GrayMat()->shader(), Shader::Find("Velmor/Image"));
  AssetUtil::SetGreyFilterForChildren(copy, false);
  // Undoing the filter leaves no material set at all, which is how these images started, except
  // Label, whose CanvasRenderer had one from the bundle.
  for (auto* image : images) EXPECT_EQ(engine::GraphicMaterial(*image), nullptr);
  AssetUtil::SetGreyFilterForChildren(nullptr, true);
  AssetUtil::SetGreyFilterForImage(nullptr, true);
}

TEST_F(ShaderHelpers, GlowClampsItsQualityAndMakesANewMaterialEveryTime) {
  auto* image = engine::GameObject::Create("icon")->AddComponent<engine::Image>();
  // Pairs of the quality asked for and the glow expected, with a range of 0 to 3: 5 becomes 3, -1
  // becomes 0, 1.5 passes unchanged, and both limits are kept as they are.
  const std::pair<float, float> cases[] = {{5, 3}, {-1, 0}, {1.5f, 1.5f}, {3, 3}, {0, 0}};
  Material* previous = nullptr;
  for (auto [quality, used] : cases) {
    AssetUtil::SetImageGlow(image, true, quality);
    Material* m = engine::GraphicMaterial(*image);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->shader(), Shader::Find("Velmor/ImageGlow"));
    EXPECT_EQ(m->GetFloat("_Glow"), used) << quality;
    // Each pass is compared with the one before it, so setting the glow again must not reuse the
    // material already on the image.
    EXPECT_NE(m, previous);
    previous = m;
  }
  AssetUtil::SetImageGlow(image, false, 2);
  EXPECT_EQ(engine::GraphicMaterial(*image)->shader(), Shader::Find("UI/Default"));
  // Switching the glow off gives the image a material with the default shader, but not the shared
  // DefaultMat object itself, so later changes to this image's material stay with it.
  EXPECT_NE(engine::GraphicMaterialShared(*image), AssetUtil::DefaultMat());
  AssetUtil::SetImageGlow(nullptr, true, 1);
}

}  // namespace
