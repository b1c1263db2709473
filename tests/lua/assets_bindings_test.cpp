// The asset classes from scripts: loads through ResourceManager and
// LoadManager hand the loaded objects to Lua functions, pools and singletons
// answer Lua calls, and an object destroyed behind a script's back reads nil.
#include <memory>
#include <string>

#include "assets_lua_fixture.h"
#include "assets/ObjectPoolManager.h"
#include "assets/PanelManager.h"
#include "assets/SingletonObjectManager.h"
#include "core/Facade.h"
#include "engine/TagsAndLayers.h"
#include "core/NotiConst.h"
#include "startup/ScriptBindings.h"
#include "lua/bind/Stack.h"
#include "lua/bind/State.h"

namespace {

using assetstest::sprite;
using assetstest::templ;
using assetstest::text;

// The asset fixture's data folder and resource manager, the pool and
// singleton managers on the same "GameManager" object, all registered with
// the facade, and a Lua state with every binding.
class AssetsBindingsTest : public assetstest::AssetsLuaTest {
 protected:
  // The base SetUp comes first because it supplies the host object and the resource manager used
  // here.
  void SetUp() override {
    AssetsLuaTest::SetUp();
    pools = host->AddComponent<ObjectPoolManager>();
    singletons = host->AddComponent<SingletonObjectManager>();
    // The managers are registered before any script runs, since scripts ask for them through calls
    // such as LuaHelper.GetResManager.
    AppFacade::Instance().AddManager(ManagerName::Resource, resources);
    AppFacade::Instance().AddManager(ManagerName::ObjectPool, pools);
    AppFacade::Instance().AddManager(ManagerName::Singleton, singletons);

    // The manifest makes heroes depend on common. It and both bundles are stored before
    // initialize(), so the resource manager starts with its data in place.
    storeManifest({{"ui/heroes.varn3d", {"common.varn3d"}}, {"common.varn3d", {}}});
    storeBundle("ui/heroes.varn3d", {templ("HeroPanel"), text("notes.txt", "brave"), sprite("hero_icon")});
    storeBundle("common.varn3d", {templ("Frame")});
    ASSERT_TRUE(initialize());

    // The state comes last because its script routines are hosted on the resource manager.
    startLua();
  }

  // Both components sit on the host object; the test only points at them and does not delete them.
  ObjectPoolManager* pools = nullptr;
  SingletonObjectManager* singletons = nullptr;
};

TEST_F(AssetsBindingsTest, ASpriteFromABundleGivesItsImageANativeSize) {
  // The object needs a rect transform, as the test reads and sets its sizeDelta and anchors.
  auto* icon = engine::GameObject::Create("Icon", engine::TransformKind::Rect);
  icon->AddComponent<engine::Image>();
  lua::PushObject(lua->L(), icon);
  // This takes the pushed object off the stack and makes it a global, which is how the chunks
  // below reach it.
  lua_setglobal(lua->L(), "icon");
  // Without a picture the size stays at 100 by 100. anchorMax is moved to (1, 1) so that its later
  // collapse onto anchorMin can be seen.
  run(R"(
    img = icon:GetComponent('Image')
    img:SetNativeSize()
    assert(icon.transform.sizeDelta == Vector2.New(100, 100), 'no picture yet: nothing happens')
    icon.transform.anchorMax = Vector2.New(1, 1)
    LuaHelper.GetResManager():LoadSourceForImage(img, 'heroes', 'hero_icon', function() shown = true end)
  )");
  // The load ends in a later frame. Frames are stepped until the callback has set the global, 60
  // at most, so a lost callback fails the test instead of hanging it.
  ASSERT_TRUE(stepUntilLua("shown == true"));
  // The picture is 2 by 3, and that becomes the size. Renaming the sprite drops the picture and
  // leaves a width of 0, after which SetNativeSize keeps the 7 by 7 set by hand.
  run(R"(
    assert(img.sprite.name == 'hero_icon' and img.sprite.rect.width == 2 and img.sprite.rect.height == 3)
    img:SetNativeSize()
    local rt = icon.transform
    assert(rt.sizeDelta == Vector2.New(2, 3), tostring(rt.sizeDelta))
    assert(rt.anchorMax == rt.anchorMin, 'the anchors collapse onto anchorMin')
    img.sprite = 'other'                 -- renamed: the picture no longer applies
    assert(img.sprite.name == 'other' and img.sprite.rect.width == 0)
    rt.sizeDelta = Vector2.New(7, 7)
    img:SetNativeSize()
    assert(rt.sizeDelta == Vector2.New(7, 7))
    img.sprite = nil
    assert(img.sprite == nil)
  )");
}

TEST_F(AssetsBindingsTest, ScriptLoadsPrefabsAndGetsTheObjects) {
  // The three loads are started together and each fills its own global. The last one counts its
  // arguments with select('#'), which tells a call without arguments from a call with nil.
  run(R"(
    rm = LuaHelper.GetResManager()
    assert(rm.newLoad == true)
    assert(rm:GetRealAssetPath('heroes') == 'ui/heroes.varn3d')
    local deps = rm:GetDependencies('ui/heroes.varn3d')
    assert(#deps == 1 and deps[1] == 'common.varn3d')
    rm:LoadPrefab('heroes', 'HeroPanel', function(objs) one = objs end)
    rm:LoadPrefab('heroes', {'Nope', 'HeroPanel'}, function(objs) two = objs end)
    rm:LoadPrefab('nowhere', 'HeroPanel', function(...) failed = select('#', ...) end)
  )");
  ASSERT_TRUE(stepUntilLua("one ~= nil and two ~= nil and failed ~= nil"));
  // The list asked for 'Nope' and 'HeroPanel', so slot 1 is nil. Lua's # is not reliable on a
  // table with a hole, hence the length in n.
  run(R"(
    assert(#one == 1 and one[1].name == 'HeroPanel', 'one object')
    -- a missing asset leaves a nil slot; the array keeps its length
    assert(two.n == 2 and two[1] == nil and two[2] == one[1], 'holes keep their place')
    assert(failed == 0, 'a failed load calls back without arguments')
  )");
  EXPECT_TRUE(capture->contains("Load Asset 'Nope' from AssetBundle 'heroes' failed!"));

  // Typed loads of LoadManager, and the records scripts read.
  run(R"(
    LoadManager.LoadAssetForLua('heroes', 'notes.txt', 'TextAsset', function(t) notes = t end)
  )");
  ASSERT_TRUE(stepUntilLua("notes ~= nil"));
  // The unit, GetPrefab and the earlier callback all give the same object: a template is shared
  // and not copied for each load.
  run(R"(
    assert(notes.text == 'brave' and notes.name == 'notes.txt')
    local unit = rm:GetLoadUnit('ui/heroes.varn3d')
    assert(unit ~= nil and unit.isDone and unit.unitName == 'ui/heroes.varn3d')
    assert(unit:LoadGameObject('HeroPanel') == one[1])
    local tasks = LoadManager.loadTaskDict
    assert(tasks['ui/heroes.varn3d'].useCount >= 1)
    assert(rm:GetPrefab('heroes', 'HeroPanel') == one[1])
  )");
}

TEST_F(AssetsBindingsTest, PoolsAndSingletonsAnswerScripts) {
  // The pool starts with one object and keeps at most two. Get still serves a third copy, but on
  // release only two fit back and the third is destroyed.
  run(R"(
    local om = LuaHelper.GetObjectPoolManager()
    local template = GameObject.New('Bullet')
    local pool = om:CreatePool('bullets', 1, 2, template)
    assert(pool ~= nil and pool.maxSize == 2 and pool.poolName == 'bullets')
    assert(om:GetPool('bullets') ~= nil and om:GetPool('none') == nil)
    a = om:Get('bullets')
    b = om:Get('bullets')
    c = om:Get('bullets')
    assert(a.activeSelf and a ~= b and b ~= c, 'three active copies')
    om:Release('bullets', a)
    om:Release('bullets', b)
    om:Release('bullets', c)   -- the pool is full: destroyed
    assert(om:Get('nothing') == nil)

    om:CreatePoolWithType('effects', 'hit', 'eff_hit', 0, 3, template)
    assert(om:GetPoolWithType('effects', 'hit').abName == 'eff_hit')
    assert(om.typeObjectPools.effects.hit ~= nil)

    local sm = LuaHelper.GetSingletonManager()
    sm:CreateSingleton('Hud', template)
    assert(sm:HasSingleton('Hud') and not sm:HasSingleton('Map'))
    hud = sm:GetSingleton('Hud')
    assert(hud == sm:GetSingleton('Hud') and hud.name == 'Hud' and not hud.activeSelf)
    hud:SetActive(true)
    sm:ReleaseSingleton(hud)
    assert(not hud.activeSelf and hud.transform.parent == sm.RootTransform)
    sm:ReleaseSingleton(nil)
  )");
  // Destruction takes effect at the end of the frame, so c reads as nil only after this step.
  step();
  // Two copies back in the pool, the third destroyed at the end of the frame.
  run("assert(not a.activeSelf and not b.activeSelf and IsNil(c))");
  EXPECT_TRUE(capture->contains("Invalid pool name specified: nothing"));
}

TEST_F(AssetsBindingsTest, DestroyedObjectsReadNil) {
  // The global keeps its reference to the template throughout the test; what has to change later
  // is how that same reference reads.
  run(R"(
    rm = LuaHelper.GetResManager()
    rm:LoadPrefab('heroes', 'HeroPanel', function(objs) prefab = objs[1] end)
  )");
  ASSERT_TRUE(stepUntilLua("prefab ~= nil"));

  // Destroyed by a script.
  run("made = GameObject.New('Temp') Object.Destroy(made)");
  // Object.Destroy waits for the end of the frame, so the check on the made object comes after a
  // step.
  step();
  run("assert(IsNil(made))");

  // Destroyed by the host: the bundle goes with every object taken from it.
  run(R"(
    rm:UnloadAssetBundle('heroes', false)
    LoadManager.UnloadUnusedTask()
  )");
  // The unload asked for above is complete only after a frame has passed.
  step();
  // The old reference reads nil, and the manager has forgotten both the prefab and the load unit,
  // so neither can hand out a dead object.
  run(R"(
    assert(IsNil(prefab), 'the template went with its bundle')
    assert(rm:GetPrefab('heroes', 'HeroPanel') == nil)
    assert(rm:GetLoadUnit('ui/heroes.varn3d') == nil)
  )");
}

TEST_F(AssetsBindingsTest, ScriptOpensAndClosesAPanel) {
  // The tag is declared before it is set on the root object.
  engine::Tags::declare("UIRoot");
  engine::GameObject* root = engine::GameObject::Create("UIRoot", engine::TransformKind::Rect);
  root->setTag("UIRoot");
  // The tagged root exists before the manager is added, and the manager takes it as the Parent for
  // its panels.
  host->AddComponent<PanelManager>();
  // 'Heroes' and 'Hero' lead to the template HeroPanel in ui/heroes.varn3d, and the new panel is
  // placed under the tagged root.
  run(R"(
    pm = PanelManager.Instance
    assert(pm ~= nil and pm.Parent ~= nil and pm.Parent.name == 'UIRoot')
    pm:CreatePanel('Heroes', 'Hero', function(go) panel = go end)
  )");
  ASSERT_TRUE(stepUntilLua("panel ~= nil"));
  run(R"(
    assert(panel.name == 'HeroPanel' and panel.transform.parent == pm.Parent)
    pm:ClosePanel('Hero')
  )");
  // The closed panel is gone only after a frame.
  step();
  run("assert(IsNil(panel))");
}

}  // namespace
