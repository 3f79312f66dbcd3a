// The HTTP client and built-ins against a server on 127.0.0.1: answers,
// redirects, failures, slow and over-large bodies, the eight-thread limit, the
// file and buffer results, and run-time sprites fetched from a URL.
#include "LoopbackHttp.h"
#include "NetFixture.h"
#include "Networking/Function_Http.h"

namespace {

struct HttpTest : NetFixture
{
    void SetUp() override
    {
        NetFixture::SetUp();
        server.On("/get", [](const LoopbackHttp::Request&, int fd) {
            LoopbackHttp::Write(fd, LoopbackHttp::Answer(200, "OK", "hello", "X-Twice: first\r\nX-Twice: second\r\n"));
        });
        server.On("/post", [](const LoopbackHttp::Request& r, int fd) {
            const auto type = r.headers.count("Content-Type") ? r.headers.at("Content-Type") : "";
            LoopbackHttp::Write(fd, LoopbackHttp::Answer(201, "Created", r.method + " " + type + " " + r.body));
        });
        server.On("/redirect", [this](const LoopbackHttp::Request&, int fd) {
            LoopbackHttp::Write(fd, LoopbackHttp::Answer(302, "Found", "", "Location: " + server.Url("/get") + "\r\n"));
        });
        server.On("/slow", [](const LoopbackHttp::Request&, int fd) {
            LoopbackHttp::Write(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            for (const char* part : {"sl", "ow", " body"}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                LoopbackHttp::Write(fd, part);
            }
        });
        server.On("/huge", [](const LoopbackHttp::Request&, int fd) {
            LoopbackHttp::Write(fd, LoopbackHttp::Answer(200, "OK", std::string(300000, 'x')));
        });
        server.On("/hold", [this](const LoopbackHttp::Request&, int fd) {
            server.Hold();
            LoopbackHttp::Write(fd, LoopbackHttp::Answer(200, "OK", "held"));
        });
    }

    SeenEvent ResultOf(double id)
    {
        SeenEvent found;
        EXPECT_TRUE(FramesUntil([&] {
            for (const SeenEvent& e : async)
                if (e.Num("id") == id && e.Num("status") != 1) {
                    found = e;
                    return true;
                }
            return false;
        })) << "no result for request "
            << id;
        return found;
    }

    LoopbackHttp server;
};

}  // namespace

TEST_F(HttpTest, AnswersRedirectsAndFailuresReachAsyncLoad)
{
    const SeenEvent get = ResultOf(Real("http_get", {Str(server.Url("/get"))}));
    EXPECT_EQ(get.kind, eAsync_Http);
    EXPECT_EQ(get.Text("result"), "hello");
    EXPECT_EQ(get.Num("http_status"), 200);
    EXPECT_EQ(get.Num("status"), 0);
    EXPECT_EQ(get.Text("url"), server.Url("/get"));

    const SeenEvent post = ResultOf(Real("http_post_string", {Str(server.Url("/post")), Str("a=1&b=2")}));
    EXPECT_EQ(post.Num("http_status"), 201);
    EXPECT_EQ(post.Text("result"), "POST application/x-www-form-urlencoded a=1&b=2");

    const SeenEvent redirected = ResultOf(Real("http_get", {Str(server.Url("/redirect"))}));
    EXPECT_EQ(redirected.Num("http_status"), 200) << "redirects are followed";
    EXPECT_EQ(redirected.Text("result"), "hello");

    const SeenEvent missing = ResultOf(Real("http_get", {Str(server.Url("/nothing-here"))}));
    EXPECT_EQ(missing.Num("http_status"), 404);
    EXPECT_EQ(missing.Text("result"), "no such page");

    // Nothing listens on port 1.
    const std::string closedUrl = "http://127.0.0.1:1/x";
    const SeenEvent refused = ResultOf(Real("http_get", {Str(closedUrl)}));
    EXPECT_EQ(refused.Num("status"), -1);
    EXPECT_NE(TakeConsole().find("HttpError:"), std::string::npos);

    // URLs that are not http:// or https:// (case-sensitive) start nothing.
    for (const char* url : {"ftp://127.0.0.1/x", "HTTP://127.0.0.1/x", "file:///etc/passwd", ""})
        EXPECT_EQ(Real("http_get", {Str(url)}), -1) << url;
    // Consecutive ids for requests of one frame.
    const double a = Real("http_get", {Str(server.Url("/get"))});
    const double b = Real("http_get", {Str(server.Url("/get"))});
    EXPECT_EQ(b, a + 1);
    ResultOf(b);
    EXPECT_EQ(Text("http_get_request_crossorigin", {}), "");
}

TEST_F(HttpTest, ResponseHeadersKeepTheFirstOfARepeatedName)
{
    // The header map lives as long as the event: it is read during it.
    bool checked = false;
    Async_SetEventObserver(
        [](int, int mapId, void* user) {
            CDS_Map* map = DS_MapGetById(mapId);
            RValue key;
            RValue_MakeString(&key, "response_headers");
            CDS_MapEntry* headersEntry = map->Find(&key);
            RValue_Free(&key);
            if (headersEntry == nullptr) return;  // a progress event
            const int headerMap = int(RValue_ToReal(&headersEntry->m_value));
            RValue name;
            RValue_MakeString(&name, "X-Twice");
            CDS_MapEntry* e = DS_MapGetById(headerMap)->Find(&name);
            RValue_Free(&name);
            if (e != nullptr && RValue_StringPtr(&e->m_value) != nullptr)
                *static_cast<bool*>(user) = std::string(RValue_StringPtr(&e->m_value)) == "first";
        },
        &checked);
    Real("http_get", {Str(server.Url("/get"))});
    FramesUntil([&] { return checked; }, 3000);
    EXPECT_TRUE(checked);
}

TEST_F(HttpTest, SlowBodiesArriveWholeAndHugeOnesAreCutAtTheLimit)
{
    const SeenEvent slow = ResultOf(Real("http_get", {Str(server.Url("/slow"))}));
    EXPECT_EQ(slow.Text("result"), "slow body") << "no Content-Length: read to the end";
    bool progress = false;
    for (const SeenEvent& e : async)
        progress = progress || e.Num("status") == 1;
    EXPECT_TRUE(progress) << "progress events while receiving";

    Http_SetMaxResponseSize(100000);
    const SeenEvent huge = ResultOf(Real("http_get", {Str(server.Url("/huge"))}));
    EXPECT_EQ(huge.Num("status"), -1) << "over the limit: the transfer is ended, nothing is delivered";
    EXPECT_NE(TakeConsole().find("HttpError:HttpSendRequest: response larger than 100000 bytes"), std::string::npos);
    // The client carries on.
    EXPECT_EQ(ResultOf(Real("http_get", {Str(server.Url("/get"))})).Text("result"), "hello");
}

TEST_F(HttpTest, EightRunAtOnceAndTheNinthWaits)
{
    std::vector<double> ids;
    for (int i = 0; i < 9; ++i)
        ids.push_back(Real("http_get", {Str(server.Url("/hold"))}));
    ASSERT_TRUE(server.WaitHolding(8));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.Holding(), 8);
    EXPECT_EQ(Http_RunningThreads(), 8);
    int waiting = 0;
    Http_ForEachRecord([&](HTTP_REQ_CONTEXT* r) { waiting += r->state == eHttp_QueuedGet ? 1 : 0; });
    EXPECT_EQ(waiting, 1);
    server.Release();
    for (double id : ids)
        EXPECT_EQ(ResultOf(id).Text("result"), "held");
    EXPECT_EQ(Http_RunningThreads(), 0);
}

TEST_F(HttpTest, FilesGoIntoTheSaveAreaAndBuffersTakeTheBody)
{
    const SeenEvent file = ResultOf(Real("http_get_file", {Str(server.Url("/get")), Str("down/page.txt")}));
    EXPECT_EQ(file.Num("status"), 0);
    EXPECT_EQ(ReadFile(save + "/down/page.txt"), "hello");
    EXPECT_EQ(file.Text("result"), save + "/down/page.txt");
    // A name outside the sandbox is refused: nothing is written anywhere.
    const SeenEvent outside = ResultOf(Real("http_get_file", {Str(server.Url("/get")), Str(root + "/escape.txt")}));
    EXPECT_EQ(outside.Num("status"), -1);
    EXPECT_FALSE(Exists(root + "/escape.txt"));

    // http_request: a text body, headers from a map with a lowered Content-Length.
    const int headers = DS_MapCreate();
    DS_MapGetById(headers)->AddNamedValue("Content-Length", 0, "5");
    DS_MapGetById(headers)->AddNamedValue("Content-Type", 0, "text/plain");
    const int body = BufferWith("0123456789");
    const SeenEvent cut =
        ResultOf(Real("http_request", {Str(server.Url("/post")), Str("POST"), Num(headers), Num(body)}));
    EXPECT_EQ(cut.Text("result"), "POST text/plain 01234");
    EXPECT_EQ(server.Last().headers["Content-Length"], "5");

    // A buffer without data receives the response at its position.
    const int target = Buffer_Create(4, eBuffer_Grow, 1);
    const SeenEvent into = ResultOf(Real("http_request", {Str(server.Url("/get")), Str("GET"), Num(-1), Num(target)}));
    EXPECT_EQ(into.Num("result"), 5);
    EXPECT_EQ(into.Num("sizeDownloaded"), 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Buffer_GetById(target)->Data()), 5), "hello");
    const SeenEvent empty = ResultOf(Real("http_request", {Str(server.Url("/post")), Str("PUT"), Num(-1), Str("")}));
    EXPECT_EQ(empty.Text("result"), "PUT  ");

    // A method that would split the request line is refused: nothing is sent.
    for (const char* method : {"GET /x HTTP/1.1\r\nInjected: yes\r\n\r\nGET", "GET\n", "PO ST", ""})
        EXPECT_EQ(Real("http_request", {Str(server.Url("/get")), Str(method), Num(-1), Str("")}), -1) << method;
    EXPECT_EQ(server.Last().method, "PUT") << "the last request the server saw";
}

TEST_F(HttpTest, HeaderTextFromAMapDropsLineBreaks)
{
    const int map = DS_MapCreate();
    DS_MapGetById(map)->AddNamedValue("A", 0, "1");
    DS_MapGetById(map)->AddNamedValue("Evil", 0, "x\r\nInjected: yes");
    DS_MapGetById(map)->AddNamedValue("Content-Length", 7, nullptr);
    int length = 10;
    EXPECT_EQ(Http_HeadersFromMap(map, &length).find("Injected"), std::string::npos);
    EXPECT_EQ(length, 7);
    EXPECT_NE(Http_HeadersFromMap(map, &length).find("Content-Length: 7\r\n"), std::string::npos);
    EXPECT_EQ(Http_HeadersFromMap(9999, &length), "");
}
