#include "platform/scheduled_tasks.h"

#include <objbase.h>
#include <oleauto.h>
#include <shlwapi.h>
#include <taskschd.h>
#include <xmllite.h>

#include <initializer_list>
#include <utility>

#include "platform/system.h"
#include "platform/win.h"

namespace {

// {7279FC81-709D-4095-B63D-69FE4B0D9030}: xmllite.dll has no import library
// in every toolchain, so the reader is made through the DLL's export.
constexpr GUID kIidXmlReader = {0x7279fc81, 0x709d, 0x4095, {0xb6, 0x3d, 0x69, 0xfe, 0x4b, 0x0d, 0x90, 0x30}};
using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// Task definitions nest a few levels; a deeper one is no task of ours.
constexpr UINT kMaxDepth = 32;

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
    explicit Bstr(std::string_view text) : s_(SysAllocString(wide(text).c_str())) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(s_); }
    BSTR get() const { return s_; }

private:
    BSTR s_;
};

Error comError(const std::string& call, const std::string& what, HRESULT hr) {
    return systemError(call, what, static_cast<std::uint32_t>(hr));
}

// COM on this thread for the length of one call; a thread that has it
// already (in any mode) keeps it as it was.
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

std::wstring_view currentText(IXmlReader* reader) {
    const wchar_t* value = nullptr;
    UINT length = 0;
    if (FAILED(reader->GetValue(&value, &length)) || !value) return {};
    return {value, length};
}

// The element path of the node the reader is at, as local names, ends with `tail`.
bool atPath(const std::vector<std::wstring>& stack, std::initializer_list<std::wstring_view> tail) {
    if (stack.size() < tail.size()) return false;
    auto it = stack.end() - static_cast<std::ptrdiff_t>(tail.size());
    for (std::wstring_view name : tail) {
        if (*it++ != name) return false;
    }
    return true;
}

std::string commandLine(const std::wstring& program, const std::wstring& arguments) {
    std::string line = narrow(program);
    if (!line.empty() && line.front() != '"') line = "\"" + line + "\"";
    if (!arguments.empty()) line += " " + narrow(arguments);
    return line;
}

}  // namespace

std::string taskDefinitionsFolder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return {};
    return narrow(std::wstring_view(buf, n)) + "\\Tasks";
}

Result<std::vector<std::string>> taskExecCommands(std::string_view definition) {
    UniqueModule xmllite(LoadLibraryExW(L"xmllite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!xmllite) return fail(lastSystemError("LoadLibraryExW", "xmllite.dll"));
    const auto create =
        reinterpret_cast<CreateXmlReaderFn>(reinterpret_cast<void*>(GetProcAddress(xmllite.get(), "CreateXmlReader")));
    if (!create) return fail(lastSystemError("GetProcAddress", "CreateXmlReader"));
    ComPtr<IStream> stream;
    *stream.out() = SHCreateMemStream(reinterpret_cast<const BYTE*>(definition.data()),
                                      static_cast<UINT>(definition.size()));
    if (!stream.get()) return fail(Error::system("SHCreateMemStream", ERROR_OUTOFMEMORY));
    std::vector<std::string> commands;
    {
        ComPtr<IXmlReader> reader;
        HRESULT hr = create(kIidXmlReader, reader.outVoid(), nullptr);
        if (FAILED(hr)) return fail(comError("CreateXmlReader", "", hr));
        reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
        reader->SetProperty(XmlReaderProperty_MaxElementDepth, kMaxDepth);
        if (hr = reader->SetInput(stream.get()); FAILED(hr)) return fail(comError("IXmlReader::SetInput", "", hr));
        std::vector<std::wstring> stack;
        std::wstring program, arguments;
        XmlNodeType type;
        while ((hr = reader->Read(&type)) == S_OK) {
            if (type == XmlNodeType_Element) {
                const wchar_t* name = nullptr;
                UINT length = 0;
                reader->GetLocalName(&name, &length);
                std::wstring local(name ? name : L"", length);
                const bool empty = reader->IsEmptyElement();
                if (local == L"Exec" && atPath(stack, {L"Actions"})) program.clear(), arguments.clear();
                if (empty) {
                    if (local == L"Exec" && atPath(stack, {L"Actions"})) commands.push_back(commandLine({}, {}));
                    continue;
                }
                stack.push_back(std::move(local));
            } else if (type == XmlNodeType_EndElement) {
                if (atPath(stack, {L"Actions", L"Exec"})) commands.push_back(commandLine(program, arguments));
                if (!stack.empty()) stack.pop_back();
            } else if (type == XmlNodeType_Text || type == XmlNodeType_CDATA) {
                if (atPath(stack, {L"Actions", L"Exec", L"Command"})) program += currentText(reader.get());
                if (atPath(stack, {L"Actions", L"Exec", L"Arguments"})) arguments += currentText(reader.get());
            }
        }
        if (FAILED(hr)) return fail(comError("IXmlReader::Read", "", hr));
        if (!stack.empty()) return fail("definicao de tarefa incompleta");
    }
    return commands;
}

Status deleteScheduledTask(const std::string& taskPath) {
    const std::size_t slash = taskPath.rfind('\\');
    if (slash == std::string::npos || slash + 1 == taskPath.size()) {
        return fail(Error::keyed("badTaskPath", "caminho de tarefa invalido: " + taskPath));
    }
    const ComScope com;
    ComPtr<ITaskService> service;
    HRESULT hr = CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                  service.outVoid());
    if (FAILED(hr)) return fail(comError("CoCreateInstance", "TaskScheduler", hr));
    VARIANT none;
    VariantInit(&none);
    if (hr = service->Connect(none, none, none, none); FAILED(hr)) return fail(comError("ITaskService::Connect", "", hr));
    ComPtr<ITaskFolder> folder;
    hr = service->GetFolder(Bstr(slash == 0 ? "\\" : taskPath.substr(0, slash)).get(), folder.out());
    const HRESULT missing = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const HRESULT missingPath = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    if (SUCCEEDED(hr)) hr = folder->DeleteTask(Bstr(taskPath.substr(slash + 1)).get(), 0);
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
