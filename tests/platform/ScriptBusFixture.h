// A stand-in service exporting a fake runner on one connection and the application's runner on
// another, as two processes on the test's session bus.
#pragma once

#include "platform/DBusScriptRunner.h"
#include "qlab5-standin/DBusScriptService.h"
#include "tests/platform/BusTestSupport.h"
#include "tests/platform/FakeScriptRunner.h"

#include <memory>
#include <mutex>

namespace tavro::test {

// Gives each test two private connections to the session bus. The service exports m_fake on
// m_standinBus and m_runner calls it through m_clientBus, so the calls really cross the bus.
class ScriptBusFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TAVRO_REQUIRE_BUS(m_standinBus);
        TAVRO_REQUIRE_BUS(m_clientBus);
        m_service = std::make_unique<DBusScriptService>(m_fake, m_standinBus.get());
        QString error;
        ASSERT_TRUE(m_service->start(&error)) << error.toStdString();
    }
    void TearDown() override {
        // Releases any script still held by a "hold" source before the service is destroyed, so no
        // call is left waiting inside m_fake.
        m_fake.release();
        m_service.reset();
    }

    void answerWith(ScriptOutcome outcome) {
        answerWith([outcome](const QString&) { return outcome; });
    }
    void answerWith(FakeScriptRunner::Answer answer) {
        std::lock_guard lock(m_answerMutex);
        m_answer = std::move(answer);
    }

    BusConnection m_standinBus;
    BusConnection m_clientBus;
    std::mutex m_answerMutex;
    FakeScriptRunner::Answer m_answer = [](const QString&) {
        return ScriptOutcome::succeeded(ScriptDescriptor());
    };
    // Copies m_answer under the mutex and calls the copy unlocked. answerWith from the test thread
    // can then swap the answer while a call is running on another thread.
    FakeScriptRunner m_fake{[this](const QString& source) {
        std::unique_lock lock(m_answerMutex);
        const auto answer = m_answer;
        lock.unlock();
        return answer(source);
    }};
    std::unique_ptr<DBusScriptService> m_service;
    // Members are built in declaration order, so m_clientBus exists before m_runner uses it and
    // m_answer before m_fake's function reads it.
    DBusScriptRunner m_runner{m_clientBus.get()};
};

} // namespace tavro::test
