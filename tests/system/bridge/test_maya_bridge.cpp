// bridge/maya_bridge.h: the bridge objects themselves: their Qt meta-object
// surface, the list wrapper, the singleton's identity and its startup-code
// table. No event loop is needed here; the singleton belongs to the test
// thread, except in the death test's own process on a running runtime.
//
// Qt before Python on purpose: the compat header must cope with Qt's
// keyword macros already being defined.
#include <QMetaMethod>
#include <QMetaType>
#include <QObject>
#include <QVariant>

#include "support/bridge_host.h"

#include "app/common/bridge_protocol.h"
#include "bridge/page_calls.h"
#include "runtime_suite.h"

#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

struct MethodShape {
  const char* signature;
  std::vector<QByteArray> parameter_names;
};

void ExpectMethods(const QMetaObject& meta, QMetaMethod::MethodType type,
                   const std::vector<MethodShape>& expected) {
  const int offset = meta.methodOffset();
  ASSERT_EQ(meta.methodCount() - offset, static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    const QMetaMethod method = meta.method(offset + static_cast<int>(i));
    SCOPED_TRACE(expected[i].signature);
    EXPECT_EQ(method.methodSignature(), QByteArray(expected[i].signature));
    EXPECT_EQ(method.methodType(), type);
    EXPECT_EQ(method.access(), QMetaMethod::Public);
    const QList<QByteArray> names = method.parameterNames();
    ASSERT_EQ(static_cast<size_t>(names.size()),
              expected[i].parameter_names.size());
    for (int p = 0; p < names.size(); ++p)
      EXPECT_EQ(names[p], expected[i].parameter_names[p]);
  }
}

TEST(BridgeObjects, SignalsAreTheThreeRequestsInOrder) {
  ExpectMethods(MayaBridgeSignals::staticMetaObject, QMetaMethod::Signal,
                {{"execute_maya_mel(QString)", {""}},
                 {"execute_maya_python(QString)", {""}},
                 {"execute_python_callback(int,CefListValueWrapper)",
                  {"", ""}}});
}

TEST(BridgeObjects, SlotsMatchTheSignalsInOrderWithNamedParameters) {
  ExpectMethods(MayaBridgeSingleton::staticMetaObject, QMetaMethod::Slot,
                {{"execute_maya_mel(QString)", {"cmd"}},
                 {"execute_maya_python(QString)", {"cmd"}},
                 {"execute_python_callback(int,CefListValueWrapper)",
                  {"callback_id", "args"}}});
}

TEST(BridgeObjects, InstanceIsOneObjectFromEveryThread) {
  MayaBridgeSingleton* first = MayaBridgeSingleton::instance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(MayaBridgeSingleton::instance(), first);
  EXPECT_EQ(first->parent(), nullptr);
  MayaBridgeSingleton* from_other = nullptr;
  std::thread other([&from_other] { from_other = MayaBridgeSingleton::instance(); });
  other.join();
  EXPECT_EQ(from_other, first);
}

TEST(BridgeObjects, WrapperIsRegisteredUnderItsNameOnce) {
  MayaBridgeSingleton::instance();
  const int id = QMetaType::type("CefListValueWrapper");
  EXPECT_NE(id, static_cast<int>(QMetaType::UnknownType));
  EXPECT_EQ(id, qMetaTypeId<CefListValueWrapper>());
  MayaBridgeSingleton::instance();
  EXPECT_EQ(QMetaType::type("CefListValueWrapper"), id);
}

TEST(BridgeObjects, WrapperCopiesShareOneList) {
  EXPECT_EQ(CefListValueWrapper().list.get(), nullptr);

  CefRefPtr<CefListValue> list = CefListValue::Create();
  CefListValueWrapper original(list);
  CefListValueWrapper copy = original;
  const QVariant carried = QVariant::fromValue(original);
  const CefListValueWrapper unpacked = carried.value<CefListValueWrapper>();
  ASSERT_EQ(copy.list.get(), list.get());
  ASSERT_EQ(unpacked.list.get(), list.get());

  copy.list->SetInt(0, 7);
  EXPECT_EQ(list->GetSize(), 1u);
  EXPECT_EQ(unpacked.list->GetInt(0), 7);
}

TEST(BridgeObjects, SignalsConnectToTheSingletonBySignature) {
  MayaBridgeSignals sender;
  EXPECT_EQ(sender.parent(), nullptr);
  EXPECT_TRUE(bridge_test::ConnectToSingleton(&sender));
}

// The Qt signature of a kMaya row's signal and slot.
std::string HostSignature(const zarvel::BridgeCall& row) {
  const std::string shape = row.shape;
  EXPECT_TRUE(shape == "TextCall" || shape == "CallbackCall") << shape;
  return std::string(row.host_action) +
         (shape == "TextCall" ? "(QString)" : "(int,CefListValueWrapper)");
}

// The rows announced as signals.
std::vector<zarvel::BridgeCall> SignalRows() {
  std::vector<zarvel::BridgeCall> rows;
  for (size_t i = 0; i < zarvel::kBridgeCallCount; ++i) {
    if (zarvel::kBridgeCalls[i].extension == zarvel::BridgeExtension::kMaya)
      rows.push_back(zarvel::kBridgeCalls[i]);
  }
  return rows;
}

// Each kMaya row's host action is a signal of the emitter and the slot of
// the same signature on the singleton; there is none without a row, and
// the other rows have neither.
TEST(BridgeObjects, EveryCallOfTheTableHasItsSignalAndSlot) {
  const QMetaObject& emitter = MayaBridgeSignals::staticMetaObject;
  const QMetaObject& receiver = MayaBridgeSingleton::staticMetaObject;
  const std::vector<zarvel::BridgeCall> rows = SignalRows();
  for (const zarvel::BridgeCall& row : rows) {
    const std::string signature = HostSignature(row);
    SCOPED_TRACE(signature);
    const int signal = emitter.indexOfSignal(signature.c_str());
    ASSERT_GE(signal, 0);
    const int slot = receiver.indexOfSlot(signature.c_str());
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(QMetaObject::checkConnectArgs(emitter.method(signal),
                                              receiver.method(slot)));
  }
  EXPECT_EQ(emitter.methodCount() - emitter.methodOffset(),
            static_cast<int>(rows.size()));
  EXPECT_EQ(receiver.methodCount() - receiver.methodOffset(),
            static_cast<int>(rows.size()));
  for (size_t i = 0; i < zarvel::kBridgeCallCount; ++i) {
    const zarvel::BridgeCall& row = zarvel::kBridgeCalls[i];
    if (row.extension == zarvel::BridgeExtension::kMaya)
      continue;
    for (int m = emitter.methodOffset(); m < emitter.methodCount(); ++m)
      EXPECT_NE(emitter.method(m).name(), QByteArray(row.host_action));
  }
}

// An emitter that tells how many connections each of its signals has.
class CountedSignals : public MayaBridgeSignals {
 public:
  int Connections(const std::string& signature) const {
    return receivers(("2" + signature).c_str());
  }
};

TEST(BridgeObjects, TheTableConnectsEveryCallOnce) {
  MayaBridgeSingleton* singleton = MayaBridgeSingleton::instance();
  ASSERT_NE(singleton, nullptr);
  CountedSignals sender;
  EXPECT_FALSE(zarvel::ConnectBridgeCalls(nullptr, singleton));
  EXPECT_FALSE(zarvel::ConnectBridgeCalls(&sender, nullptr));
  const std::vector<zarvel::BridgeCall> rows = SignalRows();
  for (const zarvel::BridgeCall& row : rows)
    EXPECT_EQ(sender.Connections(HostSignature(row)), 0);
  ASSERT_TRUE(zarvel::ConnectBridgeCalls(&sender, singleton));
  for (const zarvel::BridgeCall& row : rows)
    EXPECT_EQ(sender.Connections(HostSignature(row)), 1) << row.js_name;
  // Only to the singleton: disconnecting it leaves nothing behind.
  EXPECT_TRUE(QObject::disconnect(&sender, nullptr, singleton, nullptr));
  for (const zarvel::BridgeCall& row : rows)
    EXPECT_EQ(sender.Connections(HostSignature(row)), 0);
}

// This program never starts an interpreter.
TEST(BridgeObjects, WithoutAnInterpreterPythonWorkIsSkipped) {
  ASSERT_FALSE(Py_IsInitialized());
  GilGuard gil;
  EXPECT_FALSE(gil.locked());
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, 1);
  MayaBridgeSingleton::instance()->execute_python_callback(0, CefListValueWrapper(list));
  MayaBridgeSingleton::instance()->unregister_callback(0);
}

TEST(StartupCodes, SetReplaceRemoveAndGet) {
  MayaBridgeSingleton* bridge = MayaBridgeSingleton::instance();
  const uint32_t ids[] = {0u, 17u, 4294967295u};
  // Stored byte for byte: UTF-8 and embedded NULs survive.
  const std::string codes[] = {"window.a = 1;", std::string("x\0y", 3),
                               "document.title = 'caf\xC3\xA9 \xF0\x9F\x98\x80';"};
  for (int i = 0; i < 3; ++i)
    bridge->set_startup_code(ids[i], codes[i]);
  for (int i = 0; i < 3; ++i) {
    std::string out;
    EXPECT_TRUE(bridge->get_startup_code(ids[i], out));
    EXPECT_EQ(out, codes[i]);
  }

  bridge->set_startup_code(17u, "second");
  std::string out = "previous";
  EXPECT_TRUE(bridge->get_startup_code(17u, out));
  EXPECT_EQ(out, "second");

  bridge->remove_startup_code(17u);
  out = "untouched";
  EXPECT_FALSE(bridge->get_startup_code(17u, out));
  EXPECT_EQ(out, "untouched");
  bridge->remove_startup_code(17u);  // already gone: nothing happens
  bridge->remove_startup_code(12345u);

  // The others were not disturbed.
  EXPECT_TRUE(bridge->get_startup_code(0u, out));
  EXPECT_EQ(out, codes[0]);
  EXPECT_TRUE(bridge->get_startup_code(4294967295u, out));
  EXPECT_EQ(out, codes[2]);
  bridge->remove_startup_code(0u);
  bridge->remove_startup_code(4294967295u);
}

TEST(StartupCodes, EmptyCodeIsStillACode) {
  MayaBridgeSingleton* bridge = MayaBridgeSingleton::instance();
  bridge->set_startup_code(99u, "");
  std::string out = "untouched";
  EXPECT_TRUE(bridge->get_startup_code(99u, out));
  EXPECT_EQ(out, "");
  bridge->remove_startup_code(99u);
}

// One thread sets and removes while another reads and removes, on a few
// shared keys. Every read must see either no entry (output untouched) or a
// whole code that was written for that very key.
TEST(StartupCodes, ConcurrentSetRemoveAndGetStayConsistent) {
  MayaBridgeSingleton* bridge = MayaBridgeSingleton::instance();
  const uint32_t kKeys = 4;
  const int kRounds = 20000;
  const uint32_t kBase = 1000;
  std::atomic<bool> start(false);
  std::atomic<int> inconsistent(0);

  std::thread writer([&] {
    while (!start.load()) {}
    for (int n = 0; n < kRounds; ++n) {
      const uint32_t key = kBase + n % kKeys;
      bridge->set_startup_code(key, "code of " + std::to_string(key) +
                                        " #" + std::to_string(n));
      if (n % 3 == 0)
        bridge->remove_startup_code(kBase + (n + 1) % kKeys);
    }
  });
  std::thread reader([&] {
    while (!start.load()) {}
    for (int n = 0; n < kRounds; ++n) {
      const uint32_t key = kBase + n % kKeys;
      std::string out = "untouched";
      if (bridge->get_startup_code(key, out)) {
        if (out.rfind("code of " + std::to_string(key) + " #", 0) != 0)
          ++inconsistent;
      } else if (out != "untouched") {
        ++inconsistent;
      }
      if (n % 7 == 0)
        bridge->remove_startup_code(key);
    }
  });
  start = true;
  writer.join();
  reader.join();
  EXPECT_EQ(inconsistent.load(), 0);

  // After both are done the table answers exactly what was last written.
  for (uint32_t k = 0; k < kKeys; ++k)
    bridge->set_startup_code(kBase + k, "final " + std::to_string(k));
  for (uint32_t k = 0; k < kKeys; ++k) {
    std::string out;
    EXPECT_TRUE(bridge->get_startup_code(kBase + k, out));
    EXPECT_EQ(out, "final " + std::to_string(k));
    bridge->remove_startup_code(kBase + k);
  }
}

// ---------------------------------------------------------------------------
// The singleton's first use on a running runtime

class SingletonThreadDeathTest : public runtime_suite::RuntimeSuite {};

// In a process where the singleton does not exist yet: 0 when a first use
// on the UI thread creates nothing and a first use from another thread gives
// the application's thread the object; otherwise a bit per fault.
int FirstUseOfTheSingleton() {
  int argc = 1;
  char name[] = "host";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  int failure = 0;
  if (test_support::RunOn(TID_UI, [] { return MayaBridgeSingleton::instance(); }))
    failure |= 1;  // created on (and belonging to) the UI thread
  MayaBridgeSingleton* created = nullptr;
  std::thread other([&created] { created = MayaBridgeSingleton::instance(); });
  other.join();
  if (!created)
    failure |= 2;
  else if (created->thread() != application.thread())
    failure |= 4;
  if (MayaBridgeSingleton::instance() != created)
    failure |= 8;
  return failure;
}

TEST_F(SingletonThreadDeathTest, FirstUseOnARuntimeThreadCreatesNothing) {
  // "threadsafe" runs the test in a freshly started copy of this program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(FirstUseOfTheSingleton()), ::testing::ExitedWithCode(0),
              "");
}

}  // namespace
