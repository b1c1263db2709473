// GameObject and Transform as scripts use them, against the engine's
// semantics: lookups by name, tag and class, components added by class name,
// activity, destruction with a delay, the transform tree, world and local
// placement, sibling order and the moves and turns.
#include <string>

#include "engine/Lifetime.h"
#include "engine/SceneManager.h"
#include "engine/TagsAndLayers.h"
#include "lua_fixture.h"

namespace {

using luatest::LuaFixture;

// Runs Lua snippets against real scene objects and lets the snippets do the checking through
// check, near and sameRotation. A test first builds its objects as Lua globals, because each run
// is a separate chunk and locals would be gone in the next; a table of short cases then works on
// those globals, in order. C++ steps in where a script cannot: to advance frames, load a scene, or
// read the error text of a call that must fail. SetUp registers the bindings before any helper is
// defined.
class SceneClasses : public LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    lua::RegisterAll(*state);
    run(luatest::valueHelpers());
    // Joins names with spaces, so one string comparison covers the members of a list, their number
    // and their order.
    run(R"(function names(list) local out = {} for i, x in ipairs(list) do out[i] = x.name end return table.concat(out, " ") end)");
  }
};

TEST_F(SceneClasses, GameObjectsAreFoundByNameTagAndClass) {
  engine::Tags::declare("Enemy");
  // Builds Root/A/B with the tag on both A and B, so the single lookup has to choose and gives A,
  // the upper one. Switching B off removes it from the path lookup as well as from the tag list,
  // which shrinks from "A B" to "A".
  run(R"(
    local root = GameObject.New("Root")
    local a, b = GameObject.New("A"), GameObject.New("B")
    a.transform:SetParent(root.transform)
    b.transform:SetParent(a.transform)
    a.tag, b.tag = "Enemy", "Enemy"
    check(GameObject.Find("Root") == root and GameObject.Find("Root/A/B") == b, "Find")
    check(GameObject.FindWithTag("Enemy") == a, "FindWithTag")
    check(names(GameObject.FindGameObjectsWithTag("Enemy")) == "A B", "FindGameObjectsWithTag")
    check(a:CompareTag("Enemy") and not root:CompareTag("Enemy") and a.transform:CompareTag("Enemy"), "CompareTag")
    b:SetActive(false)
    check(GameObject.Find("Root/A/B") == nil, "inactive objects are not found")
    check(names(GameObject.FindGameObjectsWithTag("Enemy")) == "A")
    root.layer = 5
    check(root.layer == 5 and root.transform.gameObject == root and root.gameObject == root)
  )");
}

TEST_F(SceneClasses, ComponentsAreAddedAndLookedUpByClass) {
  // Root carries nothing but its transform, Child an Image, Grand a button and a text. That makes
  // the counts on Grand checkable: one Graphic, the text, and three Components. The searches
  // differ in direction: InChildren starts at the object itself and goes down, InParent goes up
  // from Grand to the Image on Child. Switching Child off hides Grand with it, so the Graphic
  // count falls from 2 to 0 until the extra true argument asks for inactive ones too.
  run(R"(
    local root = GameObject.New("Root")
    local child = GameObject.New("Child")
    local grand = GameObject.New("Grand")
    child.transform:SetParent(root.transform)
    grand.transform:SetParent(child.transform)

    local img = child:AddComponent("Image")
    check(getmetatable(img) == getmetatable(child:GetComponent("Image")) and img == child:GetComponent(Image), "by name and by class table")
    check(img.gameObject == child, "the new component is on the object")
    local btn = grand:AddComponent(Button)        -- the scene files' "Button": the clickable one
    check(btn == grand:GetComponent("UIButton") and btn == grand:GetComponent("Button"), "found by its class and its base")
    local txt = grand:AddComponent("Text")
    check(#grand:GetComponents("Graphic") == 1 and #grand:GetComponents("Component") == 3, "the transform, button and text")
    check(root:GetComponent("Image") == nil, "not on the root itself")
    check(root:GetComponentInChildren("Image") == img, "in children")
    check(root:GetComponentInChildren("Transform") == root.transform, "self first")
    check(names(root:GetComponentsInChildren("Graphic")) == "Child Grand", "every graphic below, depth first")
    check(grand:GetComponentInParent("Image") == img, "in parents")
    check(txt:GetComponentInParent("Image") == img, "from a component too")
    child:SetActive(false)
    check(root:GetComponentInChildren("Image") == nil, "an inactive subtree is skipped")
    check(root:GetComponentInChildren("Image", true) == img, "unless asked")
    check(#root:GetComponentsInChildren("Graphic") == 0 and #root:GetComponentsInChildren("Graphic", true) == 2)
    check(root:GetComponent("NoSuchClass") == nil and #root:GetComponents("NoSuchClass") == 0, "an unknown class finds nothing")
    check(not pcall(function() return root:AddComponent("NoSuchClass") end), "and cannot be added")
    check(not pcall(function() return root:AddComponent("Transform") end), "one transform per object")
  )");
}

TEST_F(SceneClasses, ActivityAndDestruction) {
  // These are globals on purpose: the chunks run after the frames below read now, later, kept,
  // parent and child again. Switching the parent off leaves the child's own activeSelf true and
  // changes only its activeInHierarchy.
  run(R"(
    parent, child = GameObject.New("P"), GameObject.New("C")
    child.transform:SetParent(parent.transform)
    parent:SetActive(false)
    check(not parent.activeSelf and child.activeSelf and not child.activeInHierarchy)
    parent:SetActive(true)
    check(child.activeInHierarchy)
    later = GameObject.New("Later")
    GameObject.Destroy(later, 0.25)
    now = GameObject.New("Now")
    Object.Destroy(now)
    kept = GameObject.New("Kept")
    GameObject.DontDestroyOnLoad(kept)
  )");
  // Destroy without a delay takes effect by the end of a frame, so one step is needed before now
  // can be gone.
  step();  // 0.1 s
  run("check(IsNil(now), 'destroyed at the end of the frame') check(not IsNil(later), 'still waiting')");
  // Three frames have now passed, 0.3 s in all, which is beyond the 0.25 s delay; after the first
  // frame only 0.1 s had.
  step(2);  // 0.3 s
  run("check(IsNil(later), 'gone after its delay')");
  // The fixture's own host object is marked as well, so that the scene load does not take it away
  // with the old scene.
  engine::DontDestroyOnLoad(hostObject);
  ASSERT_TRUE(engine::SceneManager::LoadSceneFromText(R"({"objects": [{"name": "Next"}]})", "next.scene.json").ok);
  step();
  // Parent and child were never marked and serve as the counterexample: they go with the old scene
  // while kept stays.
  run("check(not IsNil(kept), 'kept across a scene load') check(IsNil(parent) and IsNil(child))");
}

// The parent's turn of 90 degrees about y sends local z to world x and local x to world -z. A
// child at local (1, 2, 3) is first scaled to (2, 4, 6), then turned to (6, 4, -2), then moved by
// 10 to (16, 4, -2). The cases that keep the local placement expect that point; the others expect
// (1, 2, 3) in the world.
TEST_F(SceneClasses, SetParentKeepsTheWorldOrTheLocalPlacement) {
  // The parent moved, turned and scaled; the child placed in the world.
  run(R"(
    parent = GameObject.New("Parent").transform
    parent.position = Vector3.New(10, 0, 0)
    parent.rotation = Quaternion.Euler(0, 90, 0)
    parent.localScale = Vector3.New(2, 2, 2)
    function placed(name)
      local t = GameObject.New(name).transform
      t.position = Vector3.New(1, 2, 3)
      t.rotation = Quaternion.Euler(0, 30, 0)
      return t
    end
  )");
  // Keeping the world scale of 1 under a parent scaled by 2 needs a local scale of 0.5. The
  // refused cycle raises no error: the call returns, t stays at the root and u stays below t.
  const Snippet cases[] = {
      {"worldPositionStays keeps the world placement",
       "local t = placed('a'); t:SetParent(parent, true); check(near(t.position, Vector3.New(1, 2, 3))); "
       "check(sameRotation(t.rotation, Quaternion.Euler(0, 30, 0))); check(near(t.lossyScale, Vector3.one)); "
       "check(near(t.localScale, Vector3.New(0.5, 0.5, 0.5)))"},
      {"the one-argument form keeps the world too", "local t = placed('b'); t:SetParent(parent); check(near(t.position, Vector3.New(1, 2, 3)))"},
      {"without it the local placement is kept",
       "local t = placed('c'); t:SetParent(parent, false); check(near(t.localPosition, Vector3.New(1, 2, 3))); "
       "check(near(t.position, Vector3.New(10 + 3 * 2, 4, -1 * 2))); check(sameRotation(t.localRotation, Quaternion.Euler(0, 30, 0)))"},
      {"the parent property keeps the world", "local t = placed('d'); t.parent = parent; check(t.parent == parent); "
                                              "check(near(t.position, Vector3.New(1, 2, 3)))"},
      {"back to the root", "local t = placed('e'); t:SetParent(parent, false); t:SetParent(nil, true); "
                           "check(t.parent == nil and near(t.position, Vector3.New(16, 4, -2)))"},
      {"a parent inside its own subtree is refused", "local t = placed('f'); local u = placed('g'); u:SetParent(t); "
                                                     "t:SetParent(u); check(t.parent == nil and u.parent == t)"},
  };
  runAll(cases);
}

TEST_F(SceneClasses, SiblingIndexCallsReorderChildren) {
  run(R"(
    root = GameObject.New("Root").transform
    for _, n in ipairs({"a", "b", "c", "d"}) do GameObject.New(n).transform:SetParent(root) end
    function order() local out = {} for i = 0, root.childCount - 1 do out[#out + 1] = root:GetChild(i).name end return table.concat(out) end
    function child(n) return root:Find(n) end
  )");
  struct Case {
    const char* code;
    const char* order;
  };
  // Each order follows from the one before, so cases cannot be moved, dropped or inserted without
  // recomputing the rest. For example, moving a to index 2 in abcd gives bcad: the index is the
  // child's place after the move. Index 99 ends up last and -5 first.
  const Case cases[] = {
      {"", "abcd"},
      {"child('d'):SetAsFirstSibling()", "dabc"},
      {"child('d'):SetAsLastSibling()", "abcd"},
      {"child('a'):SetSiblingIndex(2)", "bcad"},
      {"child('d'):SetSiblingIndex(0)", "dbca"},
      {"child('b'):SetSiblingIndex(99)", "dcab"},  // clamped
      {"child('a'):SetSiblingIndex(-5)", "adcb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    run(c.code);
    // The second argument makes a failed check show the order actually found.
    run(std::string("check(order() == '") + c.order + "', order())");
  }
  // The last case left adcb, so c sits at index 2 counted from 0. An index past the end gives nil,
  // not an error.
  run("check(child('c'):GetSiblingIndex() == 2 and root:GetChild(9) == nil)");
  // The first child is a. Its local (5, 0, 0) under a root moved to (1, 1, 1) is (6, 1, 1) in the
  // world, and detaching has to write that into its placement.
  run(R"(
    local moved = root:GetChild(0)
    moved.localPosition = Vector3.New(5, 0, 0)
    root.position = Vector3.New(1, 1, 1)
    root:DetachChildren()
    check(root.childCount == 0 and moved.parent == nil, "detached")
    check(near(moved.position, Vector3.New(6, 1, 1)), "keeping the world position")
  )");
}

TEST_F(SceneClasses, TransformMovesAndTurnsAsTheEngineDoes) {
  // All cases below share this one transform. The reset function restores position, rotation and
  // scale but not the parent, so the two cases that attach t to another object end with
  // SetParent(nil).
  run(R"(
    t = GameObject.New("T").transform
    function reset() t.position = Vector3.zero t.rotation = Quaternion.identity t.localScale = Vector3.one end
  )");
  // A turn of 90 degrees about y takes forward to right, and a second one takes it to back. For
  // Rotate, the multiplication order tells the spaces apart: about its own axis the new turn
  // stands on the right of the old rotation, about a world axis on the left. LookAt takes a point,
  // not a direction: from (1, 0, 0) towards (4, 4, 0) the forward is (3, 4, 0) normalized. The
  // lossyScale case multiplies per axis: (2, 3, 4) by (0.5, 2, 1) is (1, 6, 4).
  const Snippet cases[] = {
      {"Translate along its own axes", "reset(); t.rotation = Quaternion.Euler(0, 90, 0); t:Translate(Vector3.forward); "
                                       "check(near(t.position, Vector3.right))"},
      {"Translate in world space", "reset(); t.rotation = Quaternion.Euler(0, 90, 0); t:Translate(Vector3.forward, Space.World); "
                                   "check(near(t.position, Vector3.forward))"},
      {"Translate by numbers", "reset(); t:Translate(1, 2, 3); check(near(t.position, Vector3.New(1, 2, 3)))"},
      {"Translate relative to another", "reset(); local o = GameObject.New('o').transform; o.rotation = Quaternion.Euler(0, -90, 0); "
                                        "t:Translate(Vector3.forward, o); check(near(t.position, Vector3.left))"},
      {"Rotate by Euler angles", "reset(); t:Rotate(0, 90, 0); check(near(t.forward, Vector3.right)); "
                                 "t:Rotate(Vector3.New(0, 90, 0)); check(near(t.forward, Vector3.back))"},
      {"Rotate about its own axis", "reset(); t.rotation = Quaternion.Euler(0, 0, 90); t:Rotate(Vector3.right, 90); "
                                    "check(sameRotation(t.rotation, Quaternion.Euler(0, 0, 90) * Quaternion.AngleAxis(90, Vector3.right)))"},
      {"Rotate about a world axis", "reset(); t.rotation = Quaternion.Euler(0, 0, 90); t:Rotate(Vector3.right, 90, Space.World); "
                                    "check(sameRotation(t.rotation, Quaternion.AngleAxis(90, Vector3.right) * Quaternion.Euler(0, 0, 90)))"},
      {"Rotate in world space", "reset(); t.rotation = Quaternion.Euler(90, 0, 0); t:Rotate(Vector3.New(0, 90, 0), Space.World); "
                                "check(sameRotation(t.rotation, Quaternion.Euler(0, 90, 0) * Quaternion.Euler(90, 0, 0)))"},
      {"a space is not an angle", "reset(); check(not pcall(function() t:Rotate(Vector3.up, 'Sideways') end))"},
      {"LookAt a point", "reset(); t.position = Vector3.New(1, 0, 0); t:LookAt(Vector3.New(1, 0, 5)); check(near(t.forward, Vector3.forward)); "
                         "t:LookAt(Vector3.New(4, 4, 0)); check(near(t.forward, Vector3.New(3, 4, 0).normalized))"},
      {"LookAt a transform", "reset(); local o = GameObject.New('target').transform; o.position = Vector3.New(0, 0, -3); "
                             "t:LookAt(o); check(near(t.forward, Vector3.back)); check(near(t.up, Vector3.up))"},
      {"LookAt matches LookRotation", "reset(); local d = Vector3.New(2, -1, 3); t:LookAt(d); "
                                      "check(sameRotation(t.rotation, Quaternion.LookRotation(d)))"},
      {"TransformPoint and back", "reset(); t.position = Vector3.New(1, 2, 3); t.rotation = Quaternion.Euler(10, 20, 30); "
                                  "t.localScale = Vector3.New(2, 2, 2); local w = t:TransformPoint(Vector3.New(1, 0, 0)); "
                                  "check(near(w, t.position + t.rotation * Vector3.New(2, 0, 0))); "
                                  "check(near(t:InverseTransformPoint(w), Vector3.New(1, 0, 0))); "
                                  "check(near(t:TransformPoint(0, 1, 0), t.position + t.rotation * Vector3.New(0, 2, 0)))"},
      {"eulerAngles round trip through the transform",
       "reset(); for _, e in ipairs({{10, 20, 30}, {300, 45, 270}, {0, 180, 0}}) do "
       "  local v = Vector3.New(e[1], e[2], e[3]); t.eulerAngles = v; check(near(t.eulerAngles, v, 1e-2), tostring(t.eulerAngles)); "
       "  t.localEulerAngles = v; check(near(t.localEulerAngles, v, 1e-2)); "
       "  check(sameRotation(t.rotation, Quaternion.Euler(v))) end"},
      {"lossyScale multiplies up the tree", "reset(); local p = GameObject.New('p').transform; p.localScale = Vector3.New(2, 3, 4); "
                                            "t:SetParent(p, false); t.localScale = Vector3.New(0.5, 2, 1); check(near(t.lossyScale, Vector3.New(1, 6, 4))); "
                                            "t:SetParent(nil)"},
      {"root and IsChildOf", "reset(); local p = GameObject.New('p2').transform; t:SetParent(p); "
                             "check(t.root == p and t:IsChildOf(p) and not p:IsChildOf(t)); t:SetParent(nil)"},
  };
  runAll(cases);
}

TEST_F(SceneClasses, InstantiateCopiesObjectsAndComponentsWhereAsked) {
  // The source's local (1, 2, 3) and the holder's offset of 10 in x tell the two placements apart:
  // a copy keeping the local one lands at 11 in the world, a copy keeping the world one gets a
  // local x of 1 - 10 = -9.
  run(R"(
    src = GameObject.New("Orb")
    src.transform.localPosition = Vector3.New(1, 2, 3)
    src:AddComponent("Image")
    holder = GameObject.New("Holder").transform
    holder.localPosition = Vector3.New(10, 0, 0)
  )");
  // A position passed with a parent is still a world position: (0, 5, 0) under the holder becomes
  // local (-10, 5, 0). Without the third argument, a copy made under a parent keeps its local
  // placement.
  const Snippet cases[] = {
      {"a copy at the scene root", "local c = Object.Instantiate(src); check(c ~= src and c.name == 'Orb(Clone)'); "
                                   "check(c.transform.parent == nil and near(c.transform.localPosition, Vector3.New(1, 2, 3)))"},
      {"under a parent keeping the local placement", "local c = GameObject.Instantiate(src, holder); check(c.transform.parent == holder); "
                                                     "check(near(c.transform.position, Vector3.New(11, 2, 3)))"},
      {"under a parent keeping the world placement", "local c = Object.Instantiate(src, holder, true); check(c.transform.parent == holder); "
                                                     "check(near(c.transform.localPosition, Vector3.New(-9, 2, 3)))"},
      {"nil as the parent", "local c = Object.Instantiate(src, nil, false); check(c.transform.parent == nil)"},
      {"at a world position and rotation", "local c = Object.Instantiate(src, Vector3.New(0, 5, 0), Quaternion.Euler(0, 90, 0)); "
                                           "check(near(c.transform.position, Vector3.New(0, 5, 0))); "
                                           "check(sameRotation(c.transform.rotation, Quaternion.Euler(0, 90, 0)))"},
      {"at a world position under a parent", "local c = Object.Instantiate(src, Vector3.New(0, 5, 0), Quaternion.identity, holder); "
                                             "check(c.transform.parent == holder and near(c.transform.localPosition, Vector3.New(-10, 5, 0)))"},
      {"a component answers the copy's component", "local img = src:GetComponent('Image'); local c = Object.Instantiate(img); "
                                                   "check(c ~= img and c.gameObject.name == 'Orb(Clone)' and c.gameObject ~= src)"},
  };
  runAll(cases);
  // DestroyImmediate is needed here, since no frame is stepped before the object is used again and
  // a plain Destroy would still be pending.
  run("gone = GameObject.New('Gone'); Object.DestroyImmediate(gone)");
  // A destroyed object and a plain nil have to end in the same message.
  for (const char* code : {"Object.Instantiate(gone)", "Object.Instantiate(nil)"}) {
    SCOPED_TRACE(code);
    const std::string error = failure(code);
    EXPECT_NE(error.find("Object.Instantiate: the object to instantiate is nil or destroyed"), std::string::npos) << error;
  }
}

TEST_F(SceneClasses, ADestroyedObjectIsNilAndItsNewMembersSaySo) {
  // The three globals keep their Lua handles after the object is gone. Destroying the object also
  // ends its transform and its Image, though neither is destroyed by name.
  run(R"(
    go = GameObject.New("Doomed")
    tr = go.transform
    img = go:AddComponent("Image")
    Object.DestroyImmediate(go)
  )");
  // In Lua a value other than nil never equals nil, so a handle to a destroyed object has to be
  // tested with IsNil.
  run("check(IsNil(go) and IsNil(tr) and IsNil(img))");
  struct Case {
    const char* code;
    const char* message;
  };
  // The cases cover method calls, a property read and a property write on a dead handle. The
  // message starts with the class and member that were used and ends with the kind of object.
  const Case cases[] = {
      {"go:AddComponent('Image')", "GameObject.AddComponent: attempt to use a destroyed object (GameObject)"},
      {"go:GetComponentInChildren('Image')", "GameObject.GetComponentInChildren: attempt to use a destroyed object (GameObject)"},
      {"tr:Translate(1, 2, 3)", "Transform.Translate: attempt to use a destroyed object (Transform)"},
      {"tr:LookAt(Vector3.up)", "Transform.LookAt: attempt to use a destroyed object (Transform)"},
      {"tr:SetSiblingIndex(0)", "Transform.SetSiblingIndex: attempt to use a destroyed object (Transform)"},
      {"local r = tr.rotation", "Transform.rotation: attempt to use a destroyed object (Transform)"},
      {"tr.eulerAngles = Vector3.zero", "Transform.eulerAngles: attempt to use a destroyed object (Transform)"},
      {"local f = img.fillAmount", "Image.fillAmount: attempt to use a destroyed object (Image)"},
      {"img:SetNativeSize()", "Image.SetNativeSize: attempt to use a destroyed object (Image)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string error = failure(c.code);
    // Streaming the error shows the real text when the expected message is not part of it.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
