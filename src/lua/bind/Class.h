// Class registration: a class becomes the global table of its name, with a
// few readable lines per class:
//
//   lua::Class<AppConst>(state, "AppConst")
//       .constant("GAME_WIDTH", AppConst::GAME_WIDTH)      // read-only
//       .field("socketType", &AppConst::socketType)         // static, read/write
//       .property("FrameworkRoot", &AppConst::FrameworkRoot) // read-only
//       .method("SetCdn", &AppConst::SetCdn);
//
//   lua::Class<Probe>(state, "Probe").base<engine::Component>()
//       .method("Add", &Probe::AddInt, &Probe::AddFloat)    // overloads
//       .field("count", &Probe::count);                     // obj.count
//
// Static members are used with a dot (`AppConst.SetCdn()`), instance members
// with a colon (`obj:Add(1)`), fields as `obj.field`. Member function
// pointers, and functions or lambdas whose first parameter is `T&`, are
// instance members; anything else is static. Several functions given for
// one name (or one name registered again) are overloads, chosen by argument
// count and types. Reading or writing a name the class does not have, and
// writing a read-only one, is an error that names it.
//
// Scene objects (engine::Object subclasses) reach scripts as handles (one
// proxy per object); other classes as shared records (std::shared_ptr<T>).
// A handle outlives its object: IsNil(obj) is then true, and every member
// reached through it (method, field, property, or a name the class does not
// have) raises "Class.member: attempt to use a destroyed object (Class)".
// The registry builds that check into the instance side of every scene
// class itself, so no binding has to remember it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lua/bind/Stack.h"
#include "lua/bind/State.h"

// The direct roads of plain properties, with stable C signatures: script
// code reaches them through LuaJIT's FFI (Class.cpp casts them once). Each
// answers 0 when it served the call and 1 when the caller must take the
// ordinary road; none touches the Lua state or throws.
extern "C" {
int velmor_static_number(void* getter, double* out) noexcept;
int velmor_set_fields2(void* setter, const void* handle, double a, double b) noexcept;
int velmor_set_fields3(void* setter, const void* handle, double a, double b, double c) noexcept;
int velmor_set_fields4(void* setter, const void* handle, double a, double b, double c, double d) noexcept;
int velmor_get_fields(void* getter, const void* handle, double* out) noexcept;
}

namespace lua {

// One C++ callable adapted to the Lua stack.
class Callable {
 public:
  virtual ~Callable() = default;
  // Checks the arguments (from stack index 1), calls, pushes the results.
  virtual int call(lua_State* L) = 0;
  // How well the arguments fit; -1 when they do not.
  virtual int score(lua_State* L) = 0;
  // An instance member given something other than its object first.
  virtual bool lacksSelf(lua_State* L) = 0;

  // score for a stack size already known to be one this takes.
  virtual int scoreFitted(lua_State* L) { return score(L); }

  // call, for a member reached through the live object at 1 that the caller
  // has already read (`self`, of the proxy's class `selfClass`).
  virtual int callOn(lua_State* L, engine::Object* /*self*/, const ClassInfo* /*selfClass*/) { return call(L); }

  // The direct roads of plain properties, which compiled script code calls
  // through LuaJIT's FFI without the Lua stack (Class.cpp). Each says false
  // when it cannot serve the call; the ordinary road then runs and says why.
  // A static getter of a number: the value as scripts read it.
  virtual bool number(double* /*out*/) { return false; }
  // A value-type setter by fields, on a live object of the proxy class `cls`.
  virtual bool setNumbers(engine::Object* /*self*/, const ClassInfo* /*cls*/, const double* /*fields*/) {
    return false;
  }
  // A value-type getter, its fields as scripts read them.
  virtual bool getNumbers(engine::Object* /*self*/, const ClassInfo* /*cls*/, double* /*out*/) { return false; }

  // What an overload set reads when it indexes its overloads: the stack
  // sizes this takes and its parameters (each argument scores at most 2;
  // rest arguments score each value they take). Set by the adapters; the
  // defaults say "any size, any score".
  struct Shape {
    int minTop = 0;
    int maxTop = kAnyTop;
    int params = -1;  // Lua-facing parameters; -1: unknown
    int first = 1;    // stack index of the first argument (2 after an object)
    bool rest = false;
  };
  Shape shape;
  static constexpr int kAnyTop = 1 << 30;
};

// An overload set under one name ("Util.Random").
struct Function {
  std::string name;
  std::vector<std::unique_ptr<Callable>> overloads;
  Callable* only = nullptr;    // the one overload, when there is just one
  lua_CFunction raw = nullptr;  // a raw function instead of overloads
  int closureRef = LUA_NOREF;  // the C closure scripts call
  int invoke(lua_State* L) { return only ? only->call(L) : choose(L); }
  int invokeOn(lua_State* L, engine::Object* self, const ClassInfo* selfClass) {
    return only ? only->callOn(L, self, selfClass) : choose(L);
  }
  // The overload with the best score, the first of equals; an error when
  // none fits.
  int choose(lua_State* L);

  // The overloads by stack size, each with the best score any overload
  // after it can reach for that size: scoring stops once none can do
  // better. Rebuilt when the overloads change.
  struct Candidate {
    Callable* callable;
    int laterBest;
  };
  std::vector<Candidate> candidates;
  std::vector<uint32_t> candidatesFrom;  // by stack size; one more entry than sizes
  size_t indexed = 0;                    // overloads.size() when last indexed
  void index();
  Callable* pick(lua_State* L, int top);

  // The last choices by the kinds of the arguments, when every argument is a
  // plain value (nil, boolean, whole or fractional number, string): scores
  // depend on nothing else then, so the same kinds make the same choice.
  struct Remembered {
    uint32_t kinds = 0;  // 0: empty
    Callable* callable = nullptr;
  };
  Remembered remembered[4];
  unsigned nextRemembered = 0;
};

// A field or property: a getter and, unless read-only, a setter.
struct Property {
  std::string name;  // "AppConst.socketType"
  std::unique_ptr<Callable> get;
  std::unique_ptr<Callable> set;
  int getRef = LUA_NOREF;  // C closures over get / set
  int setRef = LUA_NOREF;
  // A setter of a value type (a Vector3) on scene objects also takes the
  // value's fields as numbers (self, x, y, z): scripts assign through a Lua
  // function that reads the fields and passes them on, so the table a
  // script builds for the assignment is never read through the C API.
  std::unique_ptr<Callable> setFields;
  std::vector<std::string> fieldNames;
  // Only reads or writes host data: no script runs in it, it waits for
  // nothing and raises only on a wrong argument. Plain number getters of
  // static classes and plain value-type setters also get a direct road
  // (Callable::number, Callable::setNumbers).
  bool plain = false;
  // A plain value-type getter of scene objects by fields: the value type's
  // metatable name and its field names.
  std::unique_ptr<Callable> getFields;
  std::string getType;
  std::vector<std::string> getFieldNames;
};

// One name a class defines itself.
struct Member {
  Function* function = nullptr;  // a method (static or instance), or
  Property* property = nullptr;  // a field or property
  bool isStatic = false;
};

struct ClassInfo {
  std::string name;
  std::type_index type = typeid(void);
  ClassInfo* base = nullptr;
  int depth = 0;
  bool sceneObject = false;
  bool (*accepts)(const engine::Object*) = nullptr;  // dynamic type test (scene objects)
  std::map<std::string, Member> own;  // what this class registered itself
  // Lua tables, each holding the class's own members over its bases' (flattened):
  int tableRef = LUA_NOREF;          // the global class table: every method, raw
  int methodsRef = LUA_NOREF;        // instance lookup: name -> function
  int gettersRef = LUA_NOREF;        // name -> getter closure (self)
  int settersRef = LUA_NOREF;        // name -> setter closure (self, value)
  int staticGettersRef = LUA_NOREF;  // name -> getter closure ()
  int staticSettersRef = LUA_NOREF;  // name -> setter closure (value)
  int metatableRef = LUA_NOREF;      // metatable of instances
};

class ClassRegistry {
 public:
  explicit ClassRegistry(lua_State* L);
  ~ClassRegistry();

  // The class for this C++ type, made (with its global table) on first use.
  ClassInfo& obtain(std::type_index type, const std::string& name, bool sceneObject,
                    bool (*accepts)(const engine::Object*));
  ClassInfo* find(std::type_index type) const;
  ClassInfo* findByName(const std::string& name) const;
  // Every registered class, in registration order.
  std::vector<ClassInfo*> all() const;
  // The most derived registered class of a live object (cached per dynamic type).
  ClassInfo* classOf(const engine::Object* object);
  void setBase(ClassInfo& cls, ClassInfo& base);

  void addMethod(ClassInfo& cls, const std::string& name, std::unique_ptr<Callable> callable, bool isStatic);
  void addProperty(ClassInfo& cls, const std::string& name, std::unique_ptr<Callable> get,
                   std::unique_ptr<Callable> set, bool isStatic, std::unique_ptr<Callable> setFields = nullptr,
                   std::vector<std::string> fieldNames = {}, bool plain = false);
  void addRaw(ClassInfo& cls, const std::string& name, lua_CFunction fn);
  // Gives the property `name` of `cls` its value-type getter by fields.
  void addFieldGetter(ClassInfo& cls, const std::string& name, std::unique_ptr<Callable> getFields,
                      std::string valueType, std::vector<std::string> fieldNames);

  int proxiesRef() const { return proxiesRef_; }

 private:
  // Rewrites the member tables of `cls` and of every class derived from it:
  // the entry `name`, or (null) every entry.
  void publish(ClassInfo& cls, const std::string* name);
  void publishAll(ClassInfo& cls);
  void publishName(ClassInfo& cls, const std::string& name);
  Function* functionFor(ClassInfo& cls, const std::string& name, bool isStatic);

  lua_State* L_;
  std::vector<std::unique_ptr<ClassInfo>> classes_;
  std::unordered_map<std::type_index, ClassInfo*> byType_;
  std::unordered_map<std::type_index, ClassInfo*> byDynamicType_;
  std::vector<std::unique_ptr<Function>> functions_;
  std::vector<std::unique_ptr<Property>> properties_;
  int proxiesRef_ = LUA_NOREF;   // weak-valued: object slot -> proxy userdata
  int factoriesRef_ = LUA_NOREF;  // the Lua makers of __index/__newindex functions
  int eqRef_ = LUA_NOREF;         // the one __eq of every class
};

namespace detail {

// ---- call signatures ----

template <class F> struct Sig : Sig<decltype(&F::operator())> {};  // lambdas, functors
template <class R, class... A> struct Sig<R (*)(A...)> { using Ret = R; using Args = std::tuple<A...>; using Of = void; };
template <class R, class... A> struct Sig<R (*)(A...) noexcept> : Sig<R (*)(A...)> {};
template <class R, class C, class... A> struct Sig<R (C::*)(A...)> { using Ret = R; using Args = std::tuple<A...>; using Of = C; };
template <class R, class C, class... A> struct Sig<R (C::*)(A...) const> : Sig<R (C::*)(A...)> {};
template <class R, class C, class... A> struct Sig<R (C::*)(A...) noexcept> : Sig<R (C::*)(A...)> {};
template <class R, class C, class... A> struct Sig<R (C::*)(A...) const noexcept> : Sig<R (C::*)(A...)> {};

// A functor's operator() is not a member of the bound class.
template <class F> struct FunctorSig {
  using Raw = Sig<decltype(&F::operator())>;
  using Ret = typename Raw::Ret;
  using Args = typename Raw::Args;
};

template <class F>
constexpr bool IsMemberPtr = std::is_member_function_pointer_v<F>;

template <class F>
using SigOf = std::conditional_t<IsMemberPtr<F> || std::is_pointer_v<F>, Sig<F>, FunctorSig<F>>;

template <class Tuple> struct FirstArg { using type = void; };
template <class A, class... R> struct FirstArg<std::tuple<A, R...>> { using type = A; };

// A free callable is an instance member when its first parameter is T&.
template <class T, class F>
constexpr bool TakesSelf() {
  if constexpr (IsMemberPtr<F>) return true;
  else {
    using First = typename FirstArg<typename SigOf<F>::Args>::type;
    return std::is_lvalue_reference_v<First> && std::is_same_v<std::remove_cvref_t<First>, T>;
  }
}

template <class P> using ArgType = std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, std::string_view>,
                                                      std::string_view, std::remove_cvref_t<P>>;

template <class P>
constexpr bool IsOptionalArg() {
  using D = ArgType<P>;
  if constexpr (requires { Type<D>::optional; }) return Type<D>::optional;
  else return false;
}
template <class P> struct IsRest : std::false_type {};
template <class T> struct IsRest<Rest<T>> : std::true_type {};

// Fewest Lua arguments a parameter list needs (trailing optional ones may go).
template <class... P>
constexpr int MinArgs() {
  constexpr bool opt[] = {IsOptionalArg<P>()..., false};
  int n = static_cast<int>(sizeof...(P));
  while (n > 0 && opt[n - 1]) --n;
  return n;
}
template <class... P>
constexpr int MaxArgs() {
  constexpr bool rest[] = {IsRest<ArgType<P>>::value..., false};
  return sizeof...(P) > 0 && rest[sizeof...(P) - 1] ? 1 << 20 : static_cast<int>(sizeof...(P));
}

template <class R>
int PushResult(lua_State* L, R&& r) {
  return Push(L, std::forward<R>(r));
}

[[noreturn]] void ArityError(lua_State* L, int got, int min, int max);

// Calls `f(self?, args...)` with the Lua arguments from `first` on.
template <class T, bool Self, class F, class Ret, class... P>
class Adapter final : public Callable {
 public:
  explicit Adapter(F f) : f_(std::move(f)) {
    constexpr bool rest = MaxArgs<P...>() > static_cast<int>(sizeof...(P));
    shape.minTop = MinArgs<P...>() + kFirst - 1;
    shape.maxTop = rest ? kAnyTop : MaxArgs<P...>() + kFirst - 1;
    shape.params = static_cast<int>(sizeof...(P));
    shape.first = kFirst;
    shape.rest = rest;
  }

  int call(lua_State* L) override {
    if constexpr (Self) {
      T& self = CheckSelf<T>(L, 1);  // first: a missing or destroyed object says so
      checkArity(L, lua_gettop(L) - 1);
      return invoke(L, &self, std::index_sequence_for<P...>{});
    } else {
      checkArity(L, lua_gettop(L));
      return invoke(L, nullptr, std::index_sequence_for<P...>{});
    }
  }

  int callOn(lua_State* L, engine::Object* object, const ClassInfo* objectClass) override {
    if constexpr (Self && SceneObject<T>) {
      T* self = CastObject<T>(object, objectClass);
      if (!self) return call(L);  // another class: call() says so
      checkArity(L, lua_gettop(L) - 1);
      return invoke(L, self, std::index_sequence_for<P...>{});
    } else {
      return call(L);
    }
  }

  bool lacksSelf(lua_State* L) override {
    if constexpr (Self) return !selfMatches(L);
    else return false;
  }

  bool number(double* out) override {
    using R = std::remove_cvref_t<Ret>;
    if constexpr (!Self && sizeof...(P) == 0 && std::is_arithmetic_v<R> && !std::is_same_v<R, bool>) {
      const R v = f_();
      if constexpr (std::is_same_v<R, float>) *out = WidenFloat(v);
      else *out = static_cast<double>(v);
      return true;
    } else {
      return false;
    }
  }

  int score(lua_State* L) override {
    const int given = lua_gettop(L) - (Self ? 1 : 0);
    if (given < MinArgs<P...>() || given > MaxArgs<P...>()) return -1;
    return scoreFitted(L);
  }

  int scoreFitted(lua_State* L) override {
    if constexpr (Self) {
      // The object itself must be of this class (a destroyed one still matches).
      if (!selfMatches(L)) return -1;
    }
    return scoreArgs(L, std::index_sequence_for<P...>{});
  }

 private:
  static constexpr int kFirst = Self ? 2 : 1;

  static bool selfMatches(lua_State* L) {
    if constexpr (SceneObject<T>) {
      bool isHandle = false;
      const ClassInfo* cls = nullptr;
      engine::Object* o = ToObject(L, 1, &isHandle, &cls);
      return isHandle && (!o || CastObject<T>(o, cls));
    } else {
      const Boxed* b = ToBoxed(L, 1);
      return b && b->type == typeid(T);
    }
  }

  template <size_t... I>
  int scoreArgs([[maybe_unused]] lua_State* L, std::index_sequence<I...>) {
    int total = 0;
    bool ok = true;
    ((ok = ok && add(total, Type<ArgType<P>>::score(L, kFirst + static_cast<int>(I)))), ...);
    return ok ? total : -1;
  }
  static bool add(int& total, int s) {
    if (s < 0) return false;
    total += s;
    return true;
  }

  static void checkArity(lua_State* L, int given) {
    if (given < MinArgs<P...>() || given > MaxArgs<P...>()) ArityError(L, given, MinArgs<P...>(), MaxArgs<P...>());
  }

  template <size_t... I>
  int invoke([[maybe_unused]] lua_State* L, T* self, std::index_sequence<I...> seq) {
    // Arguments are read left to right (braced initialisation orders them).
    std::tuple<ArgType<P>...> args{Type<ArgType<P>>::check(L, kFirst + static_cast<int>(I))...};
    if constexpr (Self) return run(L, *self, args, seq);
    else return run(L, args, seq);
  }

  template <size_t... I>
  int run(lua_State* L, T& self, std::tuple<ArgType<P>...>& args, std::index_sequence<I...>) {
    if constexpr (std::is_member_function_pointer_v<F>) {
      if constexpr (std::is_void_v<Ret>) {
        (self.*f_)(std::get<I>(args)...);
        return 0;
      } else {
        return PushResult(L, (self.*f_)(std::get<I>(args)...));
      }
    } else {
      if constexpr (std::is_void_v<Ret>) {
        f_(self, std::get<I>(args)...);
        return 0;
      } else {
        return PushResult(L, f_(self, std::get<I>(args)...));
      }
    }
  }

  template <size_t... I>
  int run(lua_State* L, std::tuple<ArgType<P>...>& args, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<Ret>) {
      f_(std::get<I>(args)...);
      return 0;
    } else {
      return PushResult(L, f_(std::get<I>(args)...));
    }
  }

  F f_;
};

template <class T, bool Self, class F, class Ret, class Tuple> struct AdapterFor;
template <class T, bool Self, class F, class Ret, class... P>
struct AdapterFor<T, Self, F, Ret, std::tuple<P...>> { using type = Adapter<T, Self, F, Ret, P...>; };
// A free instance member: drop the leading T& from the Lua-facing parameters.
template <class T, class F, class Ret, class First, class... P>
struct AdapterFor<T, true, F, Ret, std::tuple<First, P...>> {
  using type = std::conditional_t<IsMemberPtr<F>, Adapter<T, true, F, Ret, First, P...>, Adapter<T, true, F, Ret, P...>>;
};

// The value types a setter may take field by field: names, and the value
// of a field left out.
template <class V> struct ValueFields { static constexpr int count = 0; };
template <> struct ValueFields<engine::Vector2> {
  static constexpr int count = 2;
  static constexpr const char* type = "Vector2";
  static constexpr const char* names[2] = {"x", "y"};
  static constexpr float defaults[2] = {0, 0};
  static engine::Vector2 make(const float* f) { return {f[0], f[1]}; }
  static void read(const engine::Vector2& v, float* f) { f[0] = v.x; f[1] = v.y; }
};
template <> struct ValueFields<engine::Vector3> {
  static constexpr int count = 3;
  static constexpr const char* type = "Vector3";
  static constexpr const char* names[3] = {"x", "y", "z"};
  static constexpr float defaults[3] = {0, 0, 0};
  static engine::Vector3 make(const float* f) { return {f[0], f[1], f[2]}; }
  static void read(const engine::Vector3& v, float* f) { f[0] = v.x; f[1] = v.y; f[2] = v.z; }
};
template <> struct ValueFields<engine::Vector4> {
  static constexpr int count = 4;
  static constexpr const char* type = "Vector4";
  static constexpr const char* names[4] = {"x", "y", "z", "w"};
  static constexpr float defaults[4] = {0, 0, 0, 0};
  static engine::Vector4 make(const float* f) { return {f[0], f[1], f[2], f[3]}; }
  static void read(const engine::Vector4& v, float* f) { f[0] = v.x; f[1] = v.y; f[2] = v.z; f[3] = v.w; }
};
template <> struct ValueFields<engine::Quaternion> {
  static constexpr int count = 4;
  static constexpr const char* type = "Quaternion";
  static constexpr const char* names[4] = {"x", "y", "z", "w"};
  static constexpr float defaults[4] = {0, 0, 0, 1};
  static engine::Quaternion make(const float* f) { return {f[0], f[1], f[2], f[3]}; }
  static void read(const engine::Quaternion& v, float* f) { f[0] = v.x; f[1] = v.y; f[2] = v.z; f[3] = v.w; }
};
template <> struct ValueFields<engine::Color> {
  static constexpr int count = 4;
  static constexpr const char* type = "Color";
  static constexpr const char* names[4] = {"r", "g", "b", "a"};
  static constexpr float defaults[4] = {0, 0, 0, 1};
  static engine::Color make(const float* f) { return {f[0], f[1], f[2], f[3]}; }
  static void read(const engine::Color& v, float* f) { f[0] = v.r; f[1] = v.g; f[2] = v.b; f[3] = v.a; }
};

// The value parameter of a setter (its last parameter).
template <class Tuple> struct LastArg { using type = void; };
template <class A> struct LastArg<std::tuple<A>> { using type = std::remove_cvref_t<A>; };
template <class A, class B, class... R> struct LastArg<std::tuple<A, B, R...>> : LastArg<std::tuple<B, R...>> {};

// Reads a field passed as a number (nil: the field's default).
float FieldNumber(lua_State* L, int index, float fallback, const char* type, const char* field);

// A value-type setter called with the fields: (self, f1, f2[, f3[, f4]]).
template <class T, class V, class S>
class FieldSetter final : public Callable {
 public:
  using Fields = ValueFields<V>;
  explicit FieldSetter(S s) : s_(std::move(s)) {
    shape.minTop = shape.maxTop = 1 + Fields::count;
    shape.params = Fields::count;
    shape.first = 2;
  }
  int call(lua_State* L) override { return run(L, CheckSelf<T>(L, 1)); }
  int callOn(lua_State* L, engine::Object* object, const ClassInfo* objectClass) override {
    if constexpr (SceneObject<T>) {
      T* self = CastObject<T>(object, objectClass);
      if (self) return run(L, *self);
    }
    return call(L);
  }
  int score(lua_State*) override { return 0; }
  bool lacksSelf(lua_State*) override { return false; }
  bool setNumbers(engine::Object* object, const ClassInfo* objectClass, const double* fields) override {
    if constexpr (SceneObject<T>) {
      T* self = CastObject<T>(object, objectClass);
      if (!self) return false;
      float f[Fields::count];
      for (int i = 0; i < Fields::count; ++i) f[i] = static_cast<float>(fields[i]);
      std::invoke(s_, *self, Fields::make(f));
      return true;
    } else {
      return false;
    }
  }

 private:
  int run(lua_State* L, T& self) {
    float f[Fields::count];
    for (int i = 0; i < Fields::count; ++i) f[i] = FieldNumber(L, 2 + i, Fields::defaults[i], Fields::type, Fields::names[i]);
    std::invoke(s_, self, Fields::make(f));
    return 0;
  }
  S s_;
};

template <class T, class S>
std::unique_ptr<Callable> MakeFieldSetter(S setter) {
  using V = typename LastArg<typename SigOf<S>::Args>::type;
  if constexpr (SceneObject<T> && TakesSelf<T, S>() && ValueFields<V>::count > 0)
    return std::make_unique<FieldSetter<T, V, S>>(std::move(setter));
  else
    return nullptr;
}

// A value-type getter read field by field (Callable::getNumbers).
template <class T, class V, class G>
class FieldGetter final : public Callable {
 public:
  using Fields = ValueFields<V>;
  explicit FieldGetter(G g) : g_(std::move(g)) {}
  int call(lua_State*) override { return 0; }  // read through getNumbers only
  int score(lua_State*) override { return -1; }
  bool lacksSelf(lua_State*) override { return false; }
  bool getNumbers(engine::Object* object, const ClassInfo* objectClass, double* out) override {
    T* self = CastObject<T>(object, objectClass);
    if (!self) return false;
    const V v = std::invoke(g_, *self);
    float f[Fields::count];
    Fields::read(v, f);
    for (int i = 0; i < Fields::count; ++i) out[i] = WidenFloat(f[i]);
    return true;
  }

 private:
  G g_;
};

template <class T, class G>
std::unique_ptr<Callable> MakeFieldGetter(G getter) {
  using V = std::remove_cvref_t<typename SigOf<G>::Ret>;
  if constexpr (SceneObject<T> && TakesSelf<T, G>() && ValueFields<V>::count > 0)
    return std::make_unique<FieldGetter<T, V, G>>(std::move(getter));
  else
    return nullptr;
}

template <class T, class G>
const char* ValueTypeOf() {
  using V = std::remove_cvref_t<typename SigOf<G>::Ret>;
  if constexpr (ValueFields<V>::count > 0) return ValueFields<V>::type;
  else return "";
}

template <class T, class G>
std::vector<std::string> ResultFieldNames() {
  using V = std::remove_cvref_t<typename SigOf<G>::Ret>;
  if constexpr (ValueFields<V>::count > 0)
    return std::vector<std::string>(std::begin(ValueFields<V>::names), std::end(ValueFields<V>::names));
  else
    return {};
}

template <class T, class S>
std::vector<std::string> FieldNamesOf() {
  using V = typename LastArg<typename SigOf<S>::Args>::type;
  if constexpr (ValueFields<V>::count > 0)
    return std::vector<std::string>(std::begin(ValueFields<V>::names), std::end(ValueFields<V>::names));
  else
    return {};
}

template <class T, class F>
std::unique_ptr<Callable> MakeCallable(F f) {
  using S = SigOf<F>;
  constexpr bool self = TakesSelf<T, F>();
  using A = typename AdapterFor<T, self, F, typename S::Ret, typename S::Args>::type;
  return std::make_unique<A>(std::move(f));
}

template <class T, class F>
constexpr bool IsInstance() {
  return TakesSelf<T, F>();
}

}  // namespace detail

// The type of a static class whose members several binding files register:
// each file adds its family to the same global table,
//
//   lua::Class<lua::StaticClass<"Util">>(state, "Util").method("md5", &FileDigest::md5);
template <size_t N>
struct StaticName {
  constexpr StaticName(const char (&text)[N]) {
    for (size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  char chars[N];
};
template <StaticName Name>
struct StaticClass {};

template <class T>
class Class {
 public:
  Class(State& state, const char* name) : state_(state), registry_(state.classes()) {
    cls_ = &registry_.obtain(typeid(T), name, SceneObject<T>, &accepts);
  }

  // Members of B are found on T (B must be registered first for its members).
  template <class B>
  Class& base() {
    static_assert(std::is_base_of_v<B, T>, "base<B>() needs a base class of T");
    ClassInfo* b = registry_.find(typeid(B));
    if (b) registry_.setBase(*cls_, *b);
    return *this;
  }

  template <class... F>
  Class& method(const char* name, F... overloads) {
    (registry_.addMethod(*cls_, name, detail::MakeCallable<T>(std::move(overloads)), !detail::IsInstance<T, F>()),
     ...);
    return *this;
  }

  // A raw lua_CFunction (it does its own argument handling and errors).
  Class& raw(const char* name, lua_CFunction fn) {
    registry_.addRaw(*cls_, name, fn);
    return *this;
  }

  // Read/write field: an instance member pointer or a static variable.
  template <class P>
  Class& field(const char* name, P target) {
    if constexpr (std::is_member_object_pointer_v<P>) {
      using M = std::remove_cvref_t<decltype(std::declval<T&>().*target)>;
      auto set = [target](T& self, detail::ArgType<M> v) { self.*target = std::move(v); };
      registry_.addProperty(*cls_, name,
                            detail::MakeCallable<T>([target](T& self) -> const M& { return self.*target; }),
                            detail::MakeCallable<T>(set), false, detail::MakeFieldSetter<T>(set),
                            detail::FieldNamesOf<T, decltype(set)>());
    } else {
      static_assert(std::is_pointer_v<P>, "field() takes a member pointer or a static variable's address");
      using V = std::remove_pointer_t<P>;
      registry_.addProperty(*cls_, name, detail::MakeCallable<T>([target]() -> const V& { return *target; }),
                            detail::MakeCallable<T>([target](detail::ArgType<V> v) { *target = std::move(v); }), true);
    }
    return *this;
  }

  // Read-only field (member pointer or static variable).
  template <class P>
  Class& readonly(const char* name, P target) {
    if constexpr (std::is_member_object_pointer_v<P>) {
      using M = std::remove_cvref_t<decltype(std::declval<T&>().*target)>;
      registry_.addProperty(*cls_, name, detail::MakeCallable<T>([target](T& self) -> const M& { return self.*target; }),
                            nullptr, false);
    } else {
      using V = std::remove_cv_t<std::remove_pointer_t<P>>;
      registry_.addProperty(*cls_, name, detail::MakeCallable<T>([target]() -> const V& { return *target; }), nullptr,
                            true);
    }
    return *this;
  }

  // A value fixed at registration (read-only).
  template <class V>
  Class& constant(const char* name, V value) {
    using D = std::conditional_t<std::is_convertible_v<V, std::string> && !std::is_arithmetic_v<V>, std::string, V>;
    registry_.addProperty(*cls_, name, detail::MakeCallable<T>([v = D(value)]() -> const D& { return v; }), nullptr,
                          true);
    return *this;
  }

  // Getter (and setter): instance forms take T& or are member functions.
  template <class G>
  Class& property(const char* name, G getter) {
    registry_.addProperty(*cls_, name, detail::MakeCallable<T>(std::move(getter)), nullptr,
                          !detail::IsInstance<T, G>());
    return *this;
  }
  template <class G, class S>
  Class& property(const char* name, G getter, S setter) {
    registry_.addProperty(*cls_, name, detail::MakeCallable<T>(std::move(getter)), detail::MakeCallable<T>(setter),
                          !detail::IsInstance<T, G>(), detail::MakeFieldSetter<T>(setter),
                          detail::FieldNamesOf<T, S>());
    return *this;
  }

  // A property that only reads or writes host data (Property::plain): no
  // script runs in it and it waits for nothing. Scripts reach number getters
  // of static classes and value-type getters and setters of such properties
  // straight from compiled code.
  template <class G>
  Class& plainProperty(const char* name, G getter) {
    auto byFields = detail::MakeFieldGetter<T>(getter);
    registry_.addProperty(*cls_, name, detail::MakeCallable<T>(getter), nullptr, !detail::IsInstance<T, G>(), nullptr,
                          {}, true);
    if (byFields)
      registry_.addFieldGetter(*cls_, name, std::move(byFields), detail::ValueTypeOf<T, G>(),
                               detail::ResultFieldNames<T, G>());
    return *this;
  }
  template <class G, class S>
  Class& plainProperty(const char* name, G getter, S setter) {
    auto byFields = detail::MakeFieldGetter<T>(getter);
    registry_.addProperty(*cls_, name, detail::MakeCallable<T>(getter), detail::MakeCallable<T>(setter),
                          !detail::IsInstance<T, G>(), detail::MakeFieldSetter<T>(setter),
                          detail::FieldNamesOf<T, S>(), true);
    if (byFields)
      registry_.addFieldGetter(*cls_, name, std::move(byFields), detail::ValueTypeOf<T, G>(),
                               detail::ResultFieldNames<T, G>());
    return *this;
  }

  // `T.New(args...)` for shared records.
  template <class... A>
  Class& constructor() {
    static_assert(!SceneObject<T>, "scene objects are made by the engine, not by New");
    registry_.addMethod(*cls_, "New",
                        detail::MakeCallable<T>([](A... a) { return std::make_shared<T>(std::move(a)...); }), true);
    return *this;
  }

  ClassInfo& info() { return *cls_; }

 private:
  static bool accepts(const engine::Object* o) {
    if constexpr (SceneObject<T>) return dynamic_cast<const T*>(o) != nullptr;
    else return false;
  }

  State& state_;
  ClassRegistry& registry_;
  ClassInfo* cls_ = nullptr;
};

}  // namespace lua
