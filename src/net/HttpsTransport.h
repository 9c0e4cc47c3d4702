#pragma once

#include "HttpsClient.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

// One request of an HttpsClient carried over TLS. The sockets live in a module of their own
// (libexec/corvane-crm/https-transport.so, from transport/), opened by the first request: Qt
// Network, and with it Kerberos and proxy discovery, stays out of the program's start. The
// module throws nothing of ours; the client turns an outcome into its answer or its error.
class HttpsTransport {
public:
    // What the caller wants of the answer; see HttpsClient::send.
    struct Expectation {
        qint64 bodyLimit = -1;
        HttpsClient::Sink sink;
        HttpsClient::HeadCheck headCheck;
    };

    // How a transfer ended.
    struct Outcome {
        // tlsUnavailable: Qt's TLS cannot work, for want of usable OpenSSL libraries.
        enum class Stop {
            answered,
            cancelled,
            idle,
            whole,
            tooLarge,
            callerFailed,
            tlsUnavailable
        };
        Stop stop = Stop::answered;
        // answered: the answer, when it came whole; otherwise why not (for whoever debugs).
        std::optional<HttpsClient::Response> response;
        QString transportError;
        // callerFailed: what the head check or the sink threw.
        std::exception_ptr callerError;
    };

    // The module's entry point, "createHttpsTransport": a transfer of `request` that trusts as
    // roots only the PEM certificates in `authorities`, or the system's store and the roots
    // compiled into the build when there are none. `request` and `options` must outlive it.
    using Create = HttpsTransport *(*)(const HttpsClient::Request &request,
                                       const HttpsClient::Options &options,
                                       Expectation expectation);

    virtual ~HttpsTransport() = default;

    // Runs the transfer to its end on the calling thread, which it blocks.
    virtual Outcome run() = 0;
    // Ends the transfer as cancelled: queued to its thread (any thread may call it).
    virtual void cancel() = 0;

    // Opens the module once (any thread; the first call waits for the load) and returns its
    // entry point; throws InstallationError when it cannot be used (ProgramModule::entry).
    static Create module();
};
