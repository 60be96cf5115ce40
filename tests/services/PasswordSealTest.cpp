// Stored passwords: the sealed form opens only as it was written and under its own key; the
// management server's "ENC1:" fixtures keep opening; the key is made once however many store at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/FXErrorUtil.h"
#include "Base/FXWin32Error.h"
#include "CServicesTestHome.h"
#include "Platform/Config/CPasswordKey.h"
#include "Platform/Config/QDPassword.h"

namespace
{
std::string Opened(const std::string& stored, CZuError* error = nullptr)
{
    std::string plain;
    CZuError e = QDPassword::Open(stored, plain);
    if (error)
        *error = e;
    return e.IsError() ? "<refused>" : plain;
}

TEST(PasswordSeal, FixturesInTheOldFormStillOpen)
{
    CServicesTestHome home;
    EXPECT_EQ("secret", Opened(QDPassword::Encrypt("secret")));
    EXPECT_EQ("secret", Opened("ENC1:2976a45cf41f"));   // as the management server's fixtures hold it
    // Opening the old form needs no key and makes none.
    EXPECT_FALSE(CTempAgentHome::Exists(CPasswordKey::Path()));
}

TEST(PasswordSeal, ASealedPasswordOpensOnlyAsItWasWritten)
{
    CServicesTestHome home;
    std::string sealed;
    ASSERT_FALSE(QDPassword::Seal("s3cret pass", sealed).IsError());
    ASSERT_EQ(0u, sealed.find("ENC2:"));
    EXPECT_EQ("s3cret pass", Opened(sealed));

    // Any changed digit (nonce, ciphertext or tag), a cut, the other form's prefix: refused as altered.
    std::vector<std::string> altered;
    for (size_t at : {size_t(5), size_t(5 + 24), sealed.size() - 1})
    {
        std::string changed = sealed;
        changed[at] = changed[at] == '0' ? '1' : '0';
        altered.push_back(changed);
    }
    altered.push_back(sealed.substr(0, sealed.size() - 2));
    altered.push_back("ENC2:" + sealed.substr(5, 2 * 27));
    for (const std::string& stored : altered)
    {
        CZuError error;
        EXPECT_EQ("<refused>", Opened(stored, &error)) << stored;
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, QDPassword::kMalformed)) << error.AsString();
    }
    EXPECT_NE("s3cret pass", Opened("ENC1:" + sealed.substr(5)));

    QDPassword password;
    char buffer[64];
    int length = sizeof(buffer);
    EXPECT_EQ(0, password.decrypt(altered.front().c_str(), buffer, length));
    EXPECT_EQ(QDPassword::kMalformed, password.getLastError());
    EXPECT_TRUE(password.GetError().IsError());
}

// A key file that is not 64 hex digits and a line feed is refused with its name; nothing opens.
TEST(PasswordSeal, AMalformedKeyIsRefused)
{
    CServicesTestHome home;
    std::string sealed;
    ASSERT_FALSE(QDPassword::Seal("pw", sealed).IsError());
    const std::string good = CTempAgentHome::ReadFile(CPasswordKey::Path());
    ASSERT_EQ(65u, good.size());
    for (const std::string& text : {good.substr(0, 64), good.substr(0, 63) + "g\n", good + "00", std::string()})
    {
        CTempAgentHome::WriteFile(CPasswordKey::Path(), text);
        ASSERT_EQ(0, chmod(CPasswordKey::Path().c_str(), 0600));
        std::string again;
        CZuError error = QDPassword::Seal("pw", again);
        EXPECT_TRUE(FXErrorUtil::IsWin32(error, FXWin32::kInvalidData)) << error.AsString();
        EXPECT_NE(std::string::npos, error.AsString(eErrorOutputText).find("[" + CPasswordKey::Path() + "]"));
        EXPECT_TRUE(FXErrorUtil::IsWin32(CZuError(QDPassword::Open(sealed, again)), QDPassword::kKeyRefused));
    }
}

// Agents storing their first passwords at the same moment all end up with the one key: each
// password they stored opens.
TEST(PasswordSeal, TheKeyIsMadeOnceWhenManyStoreAtOnce)
{
    CServicesTestHome home;
    const int kThreads = 8;
    std::mutex lock;
    std::condition_variable go;
    int waiting = 0;
    std::vector<std::string> sealed(kThreads);
    std::vector<CZuError> errors(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i]() {
            {
                std::unique_lock<std::mutex> guard(lock);
                if (++waiting == kThreads)
                    go.notify_all();
                go.wait(guard, [&]() { return waiting == kThreads; });
            }
            errors[i] = QDPassword::Seal("pw" + std::to_string(i), sealed[i]);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kThreads; ++i)
    {
        ASSERT_FALSE(errors[i].IsError()) << errors[i].AsString();
        EXPECT_EQ("pw" + std::to_string(i), Opened(sealed[i]));
    }
    struct stat status;
    ASSERT_EQ(0, stat(CPasswordKey::Path().c_str(), &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
}
}  // namespace
