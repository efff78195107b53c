#include "platform/scheduled_tasks.h"

#include <objbase.h>
#include <oleauto.h>
#include <taskschd.h>

#include <algorithm>
#include <utility>

#include "platform/system.h"
#include "platform/win.h"

namespace {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (p_) p_->Release();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** out() { return &p_; }
    void** outVoid() { return reinterpret_cast<void**>(&p_); }

private:
    T* p_ = nullptr;
};

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view text) : s_(SysAllocString(wide(text).c_str())) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(s_); }
    BSTR get() const { return s_; }
    BSTR* out() { return &s_; }
    std::wstring_view view() const { return s_ ? std::wstring_view(s_, SysStringLen(s_)) : std::wstring_view(); }

private:
    BSTR s_ = nullptr;
};

Error comError(const std::string& call, const std::string& what, HRESULT hr) {
    return systemError(call, what, static_cast<std::uint32_t>(hr));
}

// COM on this thread while the scope lasts; a thread that has it already (in
// any mode) keeps it as it was.
class ComScope {
public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }

private:
    HRESULT hr_;
};

HRESULT connect(ComPtr<ITaskService>& service) {
    HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                  service.outVoid());
    if (FAILED(hr)) return hr;
    VARIANT none;
    VariantInit(&none);
    return service->Connect(none, none, none, none);
}

// "\Folder\Name" as the service's folder and the task's name in it. A path
// the service would read as another one is no task path.
Result<std::pair<std::string, std::string>> splitTaskPath(const std::string& taskPath) {
    const std::size_t slash = taskPath.rfind('\\');
    const auto bad = [&] { return fail(Error::keyed("badTaskPath", "caminho de tarefa invalido: " + taskPath)); };
    if (slash == std::string::npos || slash + 1 == taskPath.size() || taskPath.front() != '\\') return bad();
    for (std::size_t from = 1, to; from <= taskPath.size(); from = to + 1) {
        to = std::min(taskPath.find('\\', from), taskPath.size());
        const std::string component = taskPath.substr(from, to - from);
        if (component.empty() || isNormalisedTaskName(component)) return bad();
    }
    return std::pair(slash == 0 ? std::string("\\") : taskPath.substr(0, slash), taskPath.substr(slash + 1));
}

}  // namespace

struct TaskService::Connection {
    ComScope com;
    ComPtr<ITaskService> service;
    HRESULT connected = connect(service);
};

TaskService::TaskService() = default;
TaskService::~TaskService() = default;

Result<RegisteredTask> TaskService::task(const std::string& taskPath) {
    const auto where = splitTaskPath(taskPath);
    if (!where) return fail(where.error());
    if (!connection_) connection_ = std::make_unique<Connection>();
    if (FAILED(connection_->connected)) return fail(comError("ITaskService::Connect", "", connection_->connected));
    ComPtr<ITaskFolder> folder;
    HRESULT hr = connection_->service->GetFolder(Bstr(where->first).get(), folder.out());
    if (FAILED(hr)) return fail(comError("ITaskService::GetFolder", where->first, hr));
    ComPtr<IRegisteredTask> task;
    if (hr = folder->GetTask(Bstr(where->second).get(), task.out()); FAILED(hr)) {
        return fail(comError("ITaskFolder::GetTask", taskPath, hr));
    }
    Bstr path;
    if (hr = task->get_Path(path.out()); FAILED(hr) || path.view().empty()) {
        return fail(comError("IRegisteredTask::get_Path", taskPath, hr));
    }
    RegisteredTask found{narrow(path.view()), {}};
    // Wine's service gives back a definition without its actions; the caller
    // tells that from a real one.
    if (Bstr xml; SUCCEEDED(task->get_Xml(xml.out()))) {
        found.definition = "\xFF\xFE";
        for (wchar_t u : xml.view()) {
            found.definition += static_cast<char>(u & 0xFF);
            found.definition += static_cast<char>((u >> 8) & 0xFF);
        }
    }
    return found;
}

std::string taskDefinitionsFolder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return narrow(std::wstring_view(buf, n)) + "\\Tasks";
}

Status deleteScheduledTask(const std::string& taskPath) {
    const auto where = splitTaskPath(taskPath);
    if (!where) return fail(where.error());
    const ComScope com;
    ComPtr<ITaskService> service;
    HRESULT hr = connect(service);
    if (FAILED(hr)) return fail(comError("ITaskService::Connect", "", hr));
    ComPtr<ITaskFolder> folder;
    hr = service->GetFolder(Bstr(where->first).get(), folder.out());
    const HRESULT missing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const HRESULT missingPath = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    if (SUCCEEDED(hr)) hr = folder->DeleteTask(Bstr(where->second).get(), 0);
    if (FAILED(hr) && hr != missing && hr != missingPath) return fail(comError("ITaskFolder::DeleteTask", taskPath, hr));
    // "Not found" from the service is gone only when its definition is gone
    // too: Wine's service has answered so for a task whose file was there.
    const std::string definition = taskDefinitionsFolder() + taskPath;
    if (GetFileAttributesW(longPath(definition).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return fail(Error::keyed("taskStillRegistered",
                                 "o servico de tarefas nao removeu a tarefa " + taskPath + " (" + definition + ")"));
    }
    return {};
}
