// gorva-run's libcurl functions load the real library only when a handle is first made, and
// then forward every call with its arguments intact. Checked in a program of its own, which
// links no libcurl otherwise: a local file is fetched through the multi interface, with a
// long, an object pointer and a function pointer option and a query of the response.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/select.h>

#include <cstdio>
#include <fstream>
#include <string>

extern "C" {
int curl_global_init(long flags);
void curl_global_cleanup();
void* curl_easy_init();
int curl_easy_setopt(void* h, int option, ...);
int curl_easy_getinfo(void* h, int info, ...);
void curl_easy_cleanup(void* h);
void* curl_multi_init();
int curl_multi_add_handle(void* m, void* h);
int curl_multi_remove_handle(void* m, void* h);
int curl_multi_cleanup(void* m);
int curl_multi_perform(void* m, int* running);
void* curl_multi_info_read(void* m, int* left);
void* curl_slist_append(void* list, const char* s);
void curl_slist_free_all(void* list);
}

namespace {

// Option and query numbers of the public interface.
constexpr int kUrl = 10002, kWriteData = 10001, kWriteFunction = 20011, kNoSignal = 99,
              kHttpHeader = 10023, kResponseCode = 0x200002;

bool CurlLoaded() {
    for (const char* name : {"libcurl-gnutls.so.4", "libcurl.so.4"})
        if (void* lib = dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(lib);
            return true;
        }
    return false;
}

bool CurlInstalled() {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/libcurl-gnutls.so.4",
                             "/usr/lib/x86_64-linux-gnu/libcurl.so.4"})
        if (std::ifstream(path).good()) return true;
    return false;
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

TEST(CurlOnDemand, LoadsTheLibraryAtTheFirstHandleAndForwardsEveryArgument) {
    ASSERT_FALSE(CurlLoaded());
    EXPECT_EQ(curl_global_init(3), 0);  // noted only
    EXPECT_FALSE(CurlLoaded());
    if (!CurlInstalled()) GTEST_SKIP() << "libcurl is not installed";

    const std::string path = testing::TempDir() + "curl_on_demand.txt";
    std::ofstream(path) << "fetched through the on-demand layer";
    void* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    EXPECT_TRUE(CurlLoaded());
    std::string body;
    void* headers = curl_slist_append(nullptr, "X-Probe: 1");
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(curl_easy_setopt(easy, kUrl, ("file://" + path).c_str()), 0);
    EXPECT_EQ(curl_easy_setopt(easy, kNoSignal, 1L), 0);
    EXPECT_EQ(curl_easy_setopt(easy, kHttpHeader, headers), 0);
    EXPECT_EQ(curl_easy_setopt(easy, kWriteFunction, &Collect), 0);
    EXPECT_EQ(curl_easy_setopt(easy, kWriteData, &body), 0);

    void* multi = curl_multi_init();
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(curl_multi_add_handle(multi, easy), 0);
    int running = 1;
    for (int turns = 0; running && turns < 1000; ++turns)
        ASSERT_EQ(curl_multi_perform(multi, &running), 0);
    int left = 0;
    EXPECT_NE(curl_multi_info_read(multi, &left), nullptr);  // the transfer's "done" message
    long code = -1;
    EXPECT_EQ(curl_easy_getinfo(easy, kResponseCode, &code), 0);
    EXPECT_EQ(code, 0);  // file:// has no response code
    EXPECT_EQ(body, "fetched through the on-demand layer");

    EXPECT_EQ(curl_multi_remove_handle(multi, easy), 0);
    EXPECT_EQ(curl_multi_cleanup(multi), 0);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    curl_global_cleanup();
    std::remove(path.c_str());
}
