// A small HTTP server on 127.0.0.1 that tests and benchmarks start on a free port: it stands in
// for the remote server. Each path answers as its route says: a body with or without a length,
// a status and its headers, or silence after some bytes (a stalling server). Each connection is
// served on a thread of its own; stop() ends them all, also the silent ones.
#pragma once
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nettest {

struct Route {
    int status = 200;
    std::string body;
    std::string headers; // extra header lines, each ending in "\r\n"
    bool send_length = true; // false: the body ends when the connection closes
    long stall_after = -1; // bytes of the body sent before falling silent; -1: all
    bool silent = false; // not even a status line
};

class Server {
public:
    Server()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        listen(listener_, 16);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~Server() { stop(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void route(const std::string& path, const Route& route)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = route;
    }
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int requests() const { return requests_; }

    void stop()
    {
        if (stopping_.exchange(true))
            return;
        acceptor_.join();
        close(listener_);
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            workers.swap(workers_);
        }
        for (std::thread& t : workers)
            t.join();
    }

private:
    void accept_loop()
    {
        while (!stopping_) {
            pollfd p { listener_, POLLIN, 0 };
            if (poll(&p, 1, 10) <= 0)
                continue;
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.emplace_back([this, client] { serve(client); });
        }
    }

    // Reads until the end of the request's headers; the request line's path.
    std::string read_request(int client)
    {
        std::string request;
        char buffer[2048];
        while (request.find("\r\n\r\n") == std::string::npos && !stopping_) {
            pollfd p { client, POLLIN, 0 };
            if (poll(&p, 1, 10) <= 0)
                continue;
            ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return "";
            request.append(buffer, size_t(n));
        }
        size_t start = request.find(' ');
        size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        return end == std::string::npos ? "" : request.substr(start + 1, end - start - 1);
    }

    bool send_all(int client, const char* data, size_t size)
    {
        while (size > 0 && !stopping_) {
            pollfd p { client, POLLOUT, 0 };
            if (poll(&p, 1, 10) <= 0)
                continue;
            ssize_t n = send(client, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return size == 0;
    }

    void wait_for_stop()
    {
        while (!stopping_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void serve(int client)
    {
        for (;;) {
            std::string path = read_request(client);
            if (path.empty())
                break;
            ++requests_;
            Route route;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = routes_.find(path);
                if (it == routes_.end())
                    route.status = 404, route.body = "not here";
                else
                    route = it->second;
            }
            if (route.silent) {
                wait_for_stop();
                break;
            }
            std::string head
                = "HTTP/1.1 " + std::to_string(route.status) + " X\r\n" + route.headers;
            if (route.send_length)
                head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
            else
                head += "Connection: close\r\n";
            head += "\r\n";
            size_t body = route.stall_after < 0 ? route.body.size() : size_t(route.stall_after);
            if (!send_all(client, head.data(), head.size())
                || !send_all(client, route.body.data(), body))
                break;
            if (route.stall_after >= 0) {
                wait_for_stop();
                break;
            }
            if (!route.send_length)
                break;
        }
        close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ { false };
    std::atomic<int> requests_ { 0 };
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

} // namespace nettest
