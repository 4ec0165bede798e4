// The page's inline style sheet and script: no fetch of anything, and the page reads without the
// script, which only adds a click-to-pin detail line and marks the page when it ran.
#pragma once

namespace dxe_html {

// Three string constants for the page: the style sheet, an error handler and the click script,
// linked to the markup by class names and attributes. Timeline rows carry "row" plus step, entry,
// callback, notify, othertpl or reset, and bar and legend swatch take their colour from the same
// variable, so the legend stays true when a colour changes in :root. A click moves "pinned" to one
// row of that chart and copies its data-detail into the .pinned-detail found from the svg's
// grandparent. The handler sets data-script to "error", which the click script checks before
// writing "ok", so an earlier failure stays visible.
inline constexpr const char* kPageStyle = R"css(
:root{--ink:#1d2430;--dim:#6b7480;--line:#d9dee5;--bg:#f6f7f9;--card:#fff;--accent:#2457c5;
--ok:#1f8a4c;--warn:#b86e00;--bad:#c62828;--step:#c9d2de;--entry:#2f6fd6;--callback:#2e9e6a;
--notify:#e08a00;--other:#8a55c9}
*{box-sizing:border-box}
body{margin:0;font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;color:var(--ink);background:var(--bg)}
header{background:#17202e;color:#fff;padding:18px 28px}
header h1{margin:0;font-size:20px;font-weight:600}
header p{margin:4px 0 0;color:#b8c2d0}
nav{padding:8px 28px;background:#fff;border-bottom:1px solid var(--line);position:sticky;top:0;z-index:2}
nav a{margin-right:14px;color:var(--accent);text-decoration:none;font-size:13px}
main{padding:16px 28px 40px;max-width:1240px}
h2{font-size:18px;margin:26px 0 10px;border-bottom:2px solid var(--ink);padding-bottom:4px}
h3{font-size:15px;margin:18px 0 8px;color:#243a63}
h4{font-size:13px;margin:12px 0 6px}
section.part{background:var(--card);border:1px solid var(--line);border-radius:6px;padding:4px 16px 12px;margin:10px 0}
.side{display:grid;grid-template-columns:repeat(auto-fill,minmax(380px,1fr));gap:12px}
.bootcard{background:var(--card);border:1px solid var(--line);border-left:5px solid var(--ok);border-radius:6px;padding:10px 14px}
.bootcard.cut{border-left-color:var(--bad)}
.bootcard h3{margin:0 0 6px}
.bootcard dl{display:grid;grid-template-columns:auto 1fr;gap:2px 12px;margin:0}
.bootcard dt{color:var(--dim)}
.folded{color:var(--dim);font-style:italic}
.bootcard dd{margin:0}
table{border-collapse:collapse;width:100%;margin:4px 0 8px;font-size:13px}
th,td{text-align:left;padding:3px 8px;border-bottom:1px solid var(--line);vertical-align:top}
thead th{background:#eef1f5;font-weight:600}
table.fields{width:auto}
table.fields th{font-weight:500;color:var(--dim);background:none;padding-right:18px}
.card{border:1px solid var(--line);border-radius:5px;padding:4px 12px;margin:8px 0;background:#fcfcfd}
.card h4{margin:6px 0}
.badge{display:inline-block;background:#e4e9f2;border-radius:10px;padding:0 8px;font-size:12px;font-weight:600}
.badge.armed{background:#fff0d6;color:var(--warn)}
.dim{color:var(--dim);font-weight:normal}
.note{color:var(--dim);font-size:12.5px;margin:6px 0}
.mono,code{font-family:ui-monospace,"DejaVu Sans Mono",Menlo,monospace;font-size:12.5px}
code.hex{word-break:break-all}
.string{background:#eef1f5;border-radius:3px;padding:0 4px;margin-right:4px}
tr.bad td,td.bad,p.bad,li.bad{color:var(--bad)}
tr.bad{background:#fdecec}
tr.warn,tr.armed{background:#fff7e8}
tr.removed{background:#fdecec}
tr.changed{background:#eef6ff}
p.warn,li.warn{color:var(--warn)}
li.ok{color:var(--ok)}
ul.checks{display:flex;gap:22px;list-style:none;padding:0;margin:8px 0;font-weight:600}
ul.checks li::before{content:"\25CF  "}
.chart{overflow-x:auto}
svg.timeline{font:11.5px system-ui,sans-serif;max-width:100%;height:auto}
svg .grid{stroke:#eceff3}
svg .tick{fill:var(--dim);text-anchor:middle}
svg .lane{fill:var(--dim)}
svg .label{fill:var(--ink)}
svg .row.step .label{font-weight:600}
svg .row:hover rect,svg .row.pinned rect{stroke:#000;stroke-width:1.2}
svg .row.step rect{fill:var(--step)}
svg .row.entry rect{fill:var(--entry)}
svg .row.entry.bad rect{fill:var(--bad)}
svg .row.callback rect{fill:var(--callback)}
svg .row.notify rect{fill:var(--notify)}
svg .row.othertpl rect{fill:var(--other)}
svg .row.reset .mark{fill:var(--bad)}
svg .post path{fill:#4b5563}
svg .post text{fill:#4b5563;font-family:ui-monospace,monospace}
svg .ended line{stroke:var(--bad);stroke-width:2;stroke-dasharray:5 3}
svg .ended text{fill:var(--bad);font-weight:600}
.legend{font-size:12px;color:var(--dim)}
.key{display:inline-block;width:12px;height:10px;border-radius:2px;margin:0 4px 0 10px;vertical-align:middle}
.key.step{background:var(--step)}.key.entry{background:var(--entry)}.key.callback{background:var(--callback)}
.key.notify{background:var(--notify)}.key.othertpl{background:var(--other)}.key.reset{background:var(--bad)}
.meter{display:inline-block;width:160px;height:10px;background:#e4e9f2;border-radius:3px;vertical-align:middle;overflow:hidden}
.meter span{display:block;height:100%;background:var(--ok)}
.pinned-detail{font-family:ui-monospace,monospace;font-size:12.5px;min-height:1.4em;color:#243a63}
ul.changes{margin:4px 0;padding-left:20px;font-family:ui-monospace,monospace;font-size:12.5px}
footer{color:var(--dim);font-size:12px;padding:0 28px 20px}
@media print{nav{display:none}section.part{break-inside:avoid}}
)css";

// Installed first: any later script error marks the page instead of passing silently.
inline constexpr const char* kErrorScript = R"js(
window.onerror=function(message){document.documentElement.setAttribute('data-script','error');
var s=document.getElementById('script-status');if(s){s.textContent='script error: '+message;}};
)js";

// Clicking a timeline bar pins its details under the chart; the last line marks success.
inline constexpr const char* kPageScript = R"js(
(function(){
  document.querySelectorAll('svg.timeline').forEach(function(svg){
    var out=svg.parentNode.parentNode.querySelector('.pinned-detail');
    svg.querySelectorAll('g.row').forEach(function(row){
      row.style.cursor='pointer';
      row.addEventListener('click',function(){
        svg.querySelectorAll('g.pinned').forEach(function(g){g.classList.remove('pinned');});
        row.classList.add('pinned');
        if(out){out.textContent=row.getAttribute('data-detail');}
      });
    });
  });
  if(document.documentElement.getAttribute('data-script')!=='error'){
    document.documentElement.setAttribute('data-script','ok');
    document.getElementById('script-status').textContent='interactive';
  }
})();
)js";

} // namespace dxe_html
