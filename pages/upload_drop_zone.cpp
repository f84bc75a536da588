/*
 * Builds the modern listing's upload drop zone: a hidden section, an inline script, and the
 * security policy widened to allow them. WithUploadDropZone rewrites the policy in the page's
 * <meta> tag through WidenPolicyForDropZone and inserts the zone with its script. The policy
 * allows the script by a hash of the same kScript bytes that are inserted, so the two always
 * match. Callers pass the policy the page already carries, which for a modern page is what
 * ModernPagePolicy returns.
 */
#include "pages/upload_drop_zone.h"

#include <algorithm>

#include "pages/modern_look.h"
#include "platform/sodium_codecs.h"

namespace tarnbrook {
namespace {

// Hidden without script: the zone needs it.
constexpr std::string_view kZone =
    "<section id=\"drop\" class=\"drop\" hidden>\r\n"
    "<p>Drop files here to send them into this folder, or "
    "<input type=\"file\" id=\"pick\" multiple aria-label=\"Choose files to send\"></p>\r\n"
    "<ul id=\"sent\"></ul>\r\n"
    "</section>\r\n";

// Each file goes with its own PUT. A connection that breaks is retried a
// few times: HEAD tells how much arrived, and the rest follows from there.
constexpr std::string_view kScript =
    "(function(){var z=document.getElementById('drop');if(!z)return;z.hidden=false;"
    "var list=document.getElementById('sent'),pick=document.getElementById('pick');"
    "var base=location.pathname;"
    "function send(f){var li=document.createElement('li'),bar=document.createElement('progress'),"
    "note=document.createElement('span'),tries=0,url=base+encodeURIComponent(f.name);"
    "li.className='upload';li.textContent=f.name+' ';bar.max=f.size||1;bar.value=0;"
    "li.appendChild(bar);li.appendChild(note);list.appendChild(li);"
    "function fail(t){note.textContent=' '+t;li.setAttribute('data-state','failed');}"
    "function retry(){if(++tries>5){fail('the connection broke');return;}setTimeout(resume,500);}"
    "function from(o){var x=new XMLHttpRequest();x.open('PUT',url);"
    "if(o>0)x.setRequestHeader('Content-Range','bytes '+o+'-'+(f.size-1)+'/'+f.size);"
    "x.upload.onprogress=function(e){bar.value=o+e.loaded;};"
    "x.onload=function(){var at=x.getResponseHeader('Upload-Offset');"
    "if(x.status==201){bar.value=bar.max;var a=document.createElement('a');"
    "a.href=x.getResponseHeader('Location')||url;a.textContent=' received';"
    "note.textContent='';note.appendChild(a);li.setAttribute('data-state','done');}"
    "else if(x.status==409&&at!==null&&++tries<=5){from(parseInt(at,10));}"
    "else{fail(x.status+' '+x.responseText);}};"
    "x.onerror=retry;x.send(o>0?f.slice(o):f);}"
    "function resume(){var h=new XMLHttpRequest();h.open('HEAD',url);"
    "h.onload=function(){var o=parseInt(h.getResponseHeader('Upload-Offset')||'0',10);"
    "from(o>0&&o<f.size?o:0);};h.onerror=retry;h.send();}"
    "from(0);}"
    "function all(files){for(var i=0;i<files.length;i++)send(files[i]);}"
    "z.addEventListener('dragover',function(e){e.preventDefault();});"
    "z.addEventListener('drop',function(e){e.preventDefault();all(e.dataTransfer.files);});"
    "pick.addEventListener('change',function(){all(pick.files);pick.value='';});})();";

}  // namespace

std::string_view UploadDropZoneScript() {
    return kScript;
}

// Adds the script's hash to the script-src directive, or appends a script-src that holds only the
// hash when the policy has none. It then always appends connect-src 'self' for the script's PUT
// and HEAD requests.
std::string WidenPolicyForDropZone(std::string_view policy) {
    // The hash is taken from kScript itself, so any edit to the script changes the allowed hash
    // with it.
    const std::string hash = "'sha256-" + Base64(Sha256(kScript)) + "'";
    std::string widened(policy);
    const std::size_t scripts = widened.find("script-src ");
    if (scripts == std::string::npos) {
        widened += "; script-src " + hash;
    } else {
        // When script-src is the last directive, find returns npos and min clamps it to the end.
        // For "default-src 'self'; script-src 'self'" the hash goes after "'self'" at the very
        // end.
        const std::size_t end = std::min(widened.find(';', scripts), widened.size());
        widened.insert(end, " " + hash);
    }
    return widened + "; connect-src 'self'";
}

// The trailing frame-ancestors directive is removed only when it is exactly the last part of the
// policy; otherwise the policy is returned whole.
std::string ModernPagePolicy() {
    // The page's <meta> tag carries the policy without frame-ancestors,
    // which only works as a header.
    constexpr std::string_view kHeaderOnly = "; frame-ancestors 'none'";
    std::string policy = ModernSecurityPolicy();
    if (policy.ends_with(kHeaderOnly)) policy.resize(policy.size() - kHeaderOnly.size());
    return policy;
}

// pagePolicy must match the meta tag's content byte for byte. When it does not, only the first
// such tag is left as it is, and the zone is still inserted under the unwidened policy.
std::string WithUploadDropZone(std::string_view page, std::string_view pagePolicy) {
    std::string result(page);
    const std::string meta = "content=\"" + std::string(pagePolicy) + "\"";
    if (const std::size_t at = result.find(meta); at != std::string::npos)
        result.replace(at, meta.size(), "content=\"" + WidenPolicyForDropZone(pagePolicy) + "\"");
    // The zone goes before the last "<footer", else before the last "</body>", else at the end of
    // the page.
    std::size_t end = result.rfind("<footer");
    if (end == std::string::npos) end = result.rfind("</body>");
    std::string zone(kZone);
    zone.append("<script>").append(kScript).append("</script>\r\n");
    result.insert(end == std::string::npos ? result.size() : end, zone);
    return result;
}

}  // namespace tarnbrook
