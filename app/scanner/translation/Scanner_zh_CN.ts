<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CutPaperTool</name>
    <message>
        <source>自定义扫描区域</source>
        <translation>自定义扫描区域</translation>
    </message>
    <message>
        <source>纸张尺寸：</source>
        <translation>纸张尺寸：</translation>
    </message>
    <message>
        <source>DPI(像素/英寸)：</source>
        <translation>DPI(像素/英寸)：</translation>
    </message>
    <message>
        <source>单位：</source>
        <translation>单位：</translation>
    </message>
    <message>
        <source>毫米（mm）</source>
        <translation>毫米（mm）</translation>
    </message>
    <message>
        <source>英寸（in)</source>
        <translation>英寸（in)</translation>
    </message>
    <message>
        <source>像素（px）</source>
        <translation>像素（px）</translation>
    </message>
    <message>
        <source>初始化选择区域</source>
        <translation>初始化选择区域</translation>
    </message>
    <message>
        <source>x:</source>
        <translation>x:</translation>
    </message>
    <message>
        <source>y:</source>
        <translation>y:</translation>
    </message>
    <message>
        <source>w:</source>
        <translation>w:</translation>
    </message>
    <message>
        <source>h:</source>
        <translation>h:</translation>
    </message>
</context>
<context>
    <name>Dialog_Admin</name>
    <message>
        <source>Account sign in</source>
        <translation>账户登录</translation>
    </message>
    <message>
        <source>Account:</source>
        <translation>账户：</translation>
    </message>
    <message>
        <source>Administrator</source>
        <translation>管理员</translation>
    </message>
    <message>
        <source>password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Type password</source>
        <translation>输入密码</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation>显示密码</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Password incorrect. Please try again.</source>
        <translation>密码错误，请重试。</translation>
    </message>
</context>
<context>
    <name>Dialog_AquireInto</name>
    <message>
        <source>Batch scanning</source>
        <translation>批量扫描</translation>
    </message>
    <message>
        <source>Directory</source>
        <translation>目录</translation>
    </message>
    <message>
        <source>Use subfolder based on current date</source>
        <translation>使用当前日期建立子文件夹</translation>
    </message>
    <message>
        <source>Use subfolder based on blank pages</source>
        <translation>按照空白页建立子文件夹</translation>
    </message>
    <message>
        <source>Use subfolder based on image color type</source>
        <translation>按照图片颜色类型建立子文件夹</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>File name index</source>
        <translation>文件索引</translation>
    </message>
    <message>
        <source>Start index</source>
        <translation>开始索引</translation>
    </message>
    <message>
        <source>Digit(s)</source>
        <translation>数字</translation>
    </message>
    <message>
        <source>Even and odd pages</source>
        <translation>偶数和奇数页</translation>
    </message>
    <message>
        <source>Odd pages</source>
        <translation>奇数页</translation>
    </message>
    <message>
        <source>Even pages</source>
        <translation>偶数页</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>Compression option</source>
        <translation>压缩选项</translation>
    </message>
    <message>
        <source>Save as multipages (TIFF/PDF/OFD/GIF)</source>
        <translation>多页保存(TIFF/PDF/OFD/GIF)</translation>
    </message>
    <message>
        <source>所有页</source>
        <translation>所有页</translation>
    </message>
    <message>
        <source>用户自定义页数</source>
        <translation>用户自定义页数</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Browse directory</source>
        <translation>文件夹路径</translation>
    </message>
    <message>
        <source>e.g. '%1%2'</source>
        <translation>例如.“%1%2”</translation>
    </message>
</context>
<context>
    <name>Dialog_ClrCache</name>
    <message>
        <source>Dialog</source>
        <translation>清除缓存</translation>
    </message>
    <message>
        <source>Cache path:</source>
        <translation>缓存路径：</translation>
    </message>
    <message>
        <source>Cache occupied space:</source>
        <translation>缓存占用空间：</translation>
    </message>
    <message>
        <source>Number of files:</source>
        <translation>文件数量：</translation>
    </message>
    <message>
        <source>Clear Cache</source>
        <translation>清除缓存</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>消息</translation>
    </message>
    <message>
        <source>No cached file is available</source>
        <translation>暂无缓存文件</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>询问</translation>
    </message>
    <message>
        <source>Main window contains temporary files, clear cache would remove all of them.
 Continue to clear?</source>
        <translation>主窗口中包含临时文件，清除缓存将会移除这些文件。
继续清除？</translation>
    </message>
    <message>
        <source>Cache clear successfully.</source>
        <translation>缓存清除成功。</translation>
    </message>
    <message>
        <source>%1 items that the program did not write were left in the cache folder.</source>
        <translation>缓存文件夹中有 %1 项不是本程序写入的，已保留。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Cache clear failed or incompletely clear.</source>
        <translation>缓存清除失败或者未清除干净。</translation>
    </message>
    <message>
        <source>%1 cached files removed, %2 could not be removed.</source>
        <translation>已移除 %1 个缓存文件，%2 个无法移除。</translation>
    </message>
</context>
<context>
    <name>Dialog_Export</name>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Page Range</source>
        <translation>页码范围</translation>
    </message>
    <message>
        <source>Nominate Pages(example:1,3,6 or 3-6)</source>
        <translation>指定页码（例如：1,3,6 或者3-6）</translation>
    </message>
    <message>
        <source>Chosen Pages</source>
        <translation>被选页码</translation>
    </message>
    <message>
        <source>All Pages</source>
        <translation>所有页码</translation>
    </message>
    <message>
        <source>Page:</source>
        <translation>页码</translation>
    </message>
    <message>
        <source>Save as multipages (TIFF/PDF/OFD/GIF)</source>
        <translation>多页保存(TIFF/PDF/OFD/GIF)</translation>
    </message>
    <message>
        <source>Compression Option</source>
        <translation>压缩选项</translation>
    </message>
    <message>
        <source>Input is not valid.
Page range will be 'Chosen Pages'.</source>
        <translation>输入无效。
页码范围将是“被选页码”</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>以及另外 %1 个</translation>
    </message>
    <message>
        <source>These files already exist and will be replaced:
%1
Do you want to replace them?</source>
        <translation>以下文件已存在，将被替换：
%1
是否替换？</translation>
    </message>
</context>
<context>
    <name>Dialog_ExportImageFile</name>
    <message>
        <source>Dialog</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>export failed: no page was written</source>
        <translation>导出失败：没有写入任何页面</translation>
    </message>
    <message>
        <source>tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>export succeed</source>
        <translation>导出完成</translation>
    </message>
    <message>
        <source>export stopped</source>
        <translation>导出已停止</translation>
    </message>
    <message>
        <source>export incomplete</source>
        <translation>导出未全部完成</translation>
    </message>
    <message>
        <source>pages written: %1, files written: %2</source>
        <translation>已写入 %1 页，共 %2 个文件</translation>
    </message>
    <message>
        <source>pages not exported: %1</source>
        <translation>未能导出 %1 页</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>cannot write %1 and %2 more files: %3</source>
        <translation>无法写入 %1 及另外 %2 个文件：%3</translation>
    </message>
</context>
<context>
    <name>Dialog_Feedback</name>
    <message>
        <source>feedback</source>
        <translation>意见反馈</translation>
    </message>
    <message>
        <source>feedback:</source>
        <translation>意见反馈：</translation>
    </message>
    <message>
        <source>contact:</source>
        <translation>联系方式：</translation>
    </message>
    <message>
        <source>submit</source>
        <translation>提交</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Please leave your valuable comments and suggestions (required field).</source>
        <translation>请留下您的意见与建议（必填）。</translation>
    </message>
    <message>
        <source>Please leave your phone number, QQ or email address (required field).</source>
        <translation>请留下您的电话、QQ或者邮箱等联系方式（必填）。</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Comments and suggestions cannot be empty.</source>
        <translation>意见与建议不能为空哦</translation>
    </message>
    <message>
        <source>The contact information column cannot be empty.</source>
        <translation>联系方式一栏不能为空哦</translation>
    </message>
    <message>
        <source>tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>submit succeed.</source>
        <translation>提交成功</translation>
    </message>
    <message>
        <source>submit failed.</source>
        <translation>提交失败</translation>
    </message>
    <message>
        <source>This installation has no update service set up, so feedback cannot be sent.</source>
        <translation>本机安装的程序未设置更新服务，因此无法提交反馈。</translation>
    </message>
    <message>
        <source>The update service did not answer. Check the network connection and submit again later.</source>
        <translation>更新服务没有应答。请检查网络连接，稍后再提交。</translation>
    </message>
    <message>
        <source>The update service did not accept the feedback. You may submit it again or cancel.</source>
        <translation>更新服务未接受此反馈。您可以再次提交，或取消。</translation>
    </message>
</context>
<context>
    <name>Dialog_FullScreen</name>
    <message>
        <source>Full Screen</source>
        <translation>全屏显示</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Left</translation>
    </message>
    <message>
        <source>Ctrl+Left</source>
        <translation>Ctrl+Left</translation>
    </message>
    <message>
        <source>Ctrl+Right</source>
        <translation>Ctrl+Right</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Right</translation>
    </message>
</context>
<context>
    <name>Dialog_ImageEditor</name>
    <message>
        <source>Dialog_ImageEditor</source>
        <translation>图像编辑</translation>
    </message>
    <message>
        <source>rect</source>
        <translation>矩形</translation>
    </message>
    <message>
        <source>Rect</source>
        <translation>矩形</translation>
    </message>
    <message>
        <source>ellipse</source>
        <translation>椭圆</translation>
    </message>
    <message>
        <source>Ellipse</source>
        <translation>椭圆</translation>
    </message>
    <message>
        <source>line</source>
        <translation>直线</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>直线</translation>
    </message>
    <message>
        <source>Pen</source>
        <translation>画笔</translation>
    </message>
    <message>
        <source>arrow</source>
        <translation>箭头</translation>
    </message>
    <message>
        <source>Arrow</source>
        <translation>箭头</translation>
    </message>
    <message>
        <source>text</source>
        <translation>文字</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>文字</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>彩色</translation>
    </message>
    <message>
        <source>color</source>
        <translation>颜色</translation>
    </message>
    <message>
        <source>LineWidth</source>
        <translation>线宽</translation>
    </message>
    <message>
        <source>1 pix</source>
        <translation>1 像素</translation>
    </message>
    <message>
        <source>3 pix</source>
        <translation>3 像素</translation>
    </message>
    <message>
        <source>5 pix</source>
        <translation>5 像素</translation>
    </message>
    <message>
        <source>8 pix</source>
        <translation>8 像素</translation>
    </message>
    <message>
        <source>TextSize</source>
        <translation>文字大小</translation>
    </message>
    <message>
        <source>zoomin</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>Zoomin</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>fit</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>还原</translation>
    </message>
    <message>
        <source>100%</source>
        <translation>100%</translation>
    </message>
    <message>
        <source>1:1</source>
        <translation>1比1</translation>
    </message>
    <message>
        <source>zoomout</source>
        <translation>缩小</translation>
    </message>
    <message>
        <source>Zoomout</source>
        <translation>缩小</translation>
    </message>
    <message>
        <source>undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Ctrl+Z</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>6</source>
        <translation>6</translation>
    </message>
    <message>
        <source>7</source>
        <translation>7</translation>
    </message>
    <message>
        <source>8</source>
        <translation>8</translation>
    </message>
    <message>
        <source>9</source>
        <translation>9</translation>
    </message>
    <message>
        <source>10</source>
        <translation>10</translation>
    </message>
    <message>
        <source>11</source>
        <translation>11</translation>
    </message>
    <message>
        <source>12</source>
        <translation>12</translation>
    </message>
    <message>
        <source>14</source>
        <translation>14</translation>
    </message>
    <message>
        <source>16</source>
        <translation>16</translation>
    </message>
    <message>
        <source>18</source>
        <translation>18</translation>
    </message>
    <message>
        <source>20</source>
        <translation>20</translation>
    </message>
    <message>
        <source>22</source>
        <translation>22</translation>
    </message>
    <message>
        <source>24</source>
        <translation>24</translation>
    </message>
    <message>
        <source>26</source>
        <translation>26</translation>
    </message>
    <message>
        <source>28</source>
        <translation>28</translation>
    </message>
    <message>
        <source>36</source>
        <translation>36</translation>
    </message>
    <message>
        <source>48</source>
        <translation>48</translation>
    </message>
    <message>
        <source>72</source>
        <translation>72</translation>
    </message>
</context>
<context>
    <name>Dialog_ImageInfo</name>
    <message>
        <source>Image information</source>
        <translation>图片信息</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>图像</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Mono</source>
        <translation>黑白</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>灰度</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>彩色</translation>
    </message>
</context>
<context>
    <name>Dialog_ImgProc_Adjust</name>
    <message>
        <source>Adjust</source>
        <translation>调整</translation>
    </message>
    <message>
        <source>Show preview</source>
        <translation>显示缩略图</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>处理前</translation>
    </message>
    <message>
        <source>After</source>
        <translation>处理后</translation>
    </message>
    <message>
        <source>Apply to image</source>
        <translation>应用到图像</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>restore default</source>
        <translation>恢复默认</translation>
    </message>
</context>
<context>
    <name>Dialog_ImgProc_AutoCrop</name>
    <message>
        <source>Auto crop</source>
        <translation>自动裁剪</translation>
    </message>
    <message>
        <source>Auto correct skew</source>
        <translation>自动歪斜校正</translation>
    </message>
    <message>
        <source>Fill black frame type</source>
        <translation>背景填充方式</translation>
    </message>
    <message>
        <source>Convex polygon</source>
        <translation>凸多边形</translation>
    </message>
    <message>
        <source>Concave polygon</source>
        <translation>凹多边形</translation>
    </message>
    <message>
        <source>Auto Color</source>
        <translation>自动背景颜色</translation>
    </message>
    <message>
        <source>Default Color</source>
        <translation>默认背景颜色</translation>
    </message>
    <message>
        <source>Advanced parameters</source>
        <translation>高级参数设置</translation>
    </message>
    <message>
        <source>Threshold</source>
        <translation>阈值</translation>
    </message>
    <message>
        <source>Anti background noise</source>
        <translation>背景抗噪</translation>
    </message>
    <message>
        <source>Edge indent</source>
        <translation>边缘缩进</translation>
    </message>
    <message>
        <source>before</source>
        <translation>处理前</translation>
    </message>
    <message>
        <source>after</source>
        <translation>处理后</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>restore default</source>
        <translation>恢复默认</translation>
    </message>
</context>
<context>
    <name>Dialog_Input</name>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Dialog</source>
        <translation>输入</translation>
    </message>
    <message>
        <source>输入：</source>
        <translation>输入：</translation>
    </message>
</context>
<context>
    <name>Dialog_InsertIndex</name>
    <message>
        <source>Insert index selection</source>
        <translation>插入所选项</translation>
    </message>
    <message>
        <source>Insert location</source>
        <translation>插入位置</translation>
    </message>
    <message>
        <source>Before first page</source>
        <translation>第一页之前</translation>
    </message>
    <message>
        <source>Before current page</source>
        <translation>当前页之前</translation>
    </message>
    <message>
        <source>After current page</source>
        <translation>当前页之后</translation>
    </message>
    <message>
        <source>After last page</source>
        <translation>最后一页之后</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>Dialog_LogManager</name>
    <message>
        <source>Dialog</source>
        <translation>日志导出</translation>
    </message>
    <message>
        <source>Directory...</source>
        <translation>目录...</translation>
    </message>
    <message>
        <source>File Type:</source>
        <translation>文件类型:</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清空</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>导出...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Please select file in the list.</source>
        <translation>请选择列表中的文件。</translation>
    </message>
    <message>
        <source>Choose saving path</source>
        <translation>选择保存路径</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>消息</translation>
    </message>
    <message>
        <source>Log files export finished.</source>
        <translation>日志文件导出完成。</translation>
    </message>
    <message>
        <source>%1 of %2 files could not be copied; a file of that name may be there already.</source>
        <translation>%2 个文件中有 %1 个无法复制；目标文件夹中可能已有同名文件。</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>询问</translation>
    </message>
    <message>
        <source>The program&apos;s log files (%1_yyyymmdd.log) will be removed; other files in the log folder are kept.
Continue to clear?</source>
        <translation>将删除本程序的日志文件（%1_yyyymmdd.log）；日志文件夹中的其他文件保留。
继续清空吗？</translation>
    </message>
    <message>
        <source>All log files cleared.</source>
        <translation>已清除所有日志文件。</translation>
    </message>
    <message>
        <source>%1 log files cleared, %2 left in the folder.</source>
        <translation>已清除 %1 个日志文件，文件夹中还剩 %2 个。</translation>
    </message>
    <message>
        <source>%1 of the program&apos;s log files could not be removed.</source>
        <translation>本程序的日志文件中有 %1 个无法删除。</translation>
    </message>
</context>
<context>
    <name>Dialog_MoveTo</name>
    <message>
        <source>move to</source>
        <translation>移动到</translation>
    </message>
    <message>
        <source>target index: </source>
        <translation>目标位置：</translation>
    </message>
</context>
<context>
    <name>Dialog_MultiRotate</name>
    <message>
        <source>Multiple rotation</source>
        <translation>批量旋转</translation>
    </message>
    <message>
        <source>Rotation</source>
        <translation>旋转</translation>
    </message>
    <message>
        <source>90°</source>
        <translation>旋转90°</translation>
    </message>
    <message>
        <source>180°</source>
        <translation>旋转180°</translation>
    </message>
    <message>
        <source>-90°</source>
        <translation>旋转-90°</translation>
    </message>
    <message>
        <source>Pages</source>
        <translation>页码</translation>
    </message>
    <message>
        <source>Current page</source>
        <translation>当前页</translation>
    </message>
    <message>
        <source>Selected pages</source>
        <translation>所选页</translation>
    </message>
    <message>
        <source>All odd pages</source>
        <translation>所有奇数页</translation>
    </message>
    <message>
        <source>All even pages</source>
        <translation>所有偶数页</translation>
    </message>
    <message>
        <source>All pages</source>
        <translation>所有页</translation>
    </message>
    <message>
        <source>Attentions:
This operation will NOT rotate the files that may contain multiple pages, such as .pdf, .tif, etc.</source>
        <translation>注意：
此操作不会旋转可能包含多页的文件，例如PDF、TIFF等。</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>Dialog_MultiRotateImageFile</name>
    <message>
        <source>Dialog</source>
        <translation>批量旋转进度</translation>
    </message>
    <message>
        <source>stop</source>
        <translation>停止批量旋转</translation>
    </message>
</context>
<context>
    <name>Dialog_OpenImageIndex</name>
    <message>
        <source>Open Page</source>
        <translation>跳转至...</translation>
    </message>
    <message>
        <source>pageIndex:</source>
        <translation>页数：</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>Dialog_PasswordChange</name>
    <message>
        <source>Change password</source>
        <translation>用户密码修改</translation>
    </message>
    <message>
        <source>Old password:</source>
        <translation>旧密码：</translation>
    </message>
    <message>
        <source>New password:</source>
        <translation>新密码：</translation>
    </message>
    <message>
        <source>Confirm new password:</source>
        <translation>确认新密码：</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation>显示密码</translation>
    </message>
    <message>
        <source>Password only allowed to use numbers, English and special characters.
Password length should between 8-20 charactors.</source>
        <translation>密码只允许使用数字、英文和特殊字符。
密码长度应在8-20个字符之间。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Type old password</source>
        <translation>输入旧密码</translation>
    </message>
    <message>
        <source>Type new password</source>
        <translation>输入新密码</translation>
    </message>
    <message>
        <source>Retype new password</source>
        <translation>确认新密码</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Old password incorrect.
Please try again.</source>
        <translation>旧密码错误。请重试。</translation>
    </message>
    <message>
        <source>New password and confirm password are not matched.
Please make sure the two passwords are the same.</source>
        <translation>新密码和确认密码不匹配。
请确保两个密码相同。</translation>
    </message>
    <message>
        <source>Password only allowed to use numbers, English and special characters.</source>
        <translation>新密码只允许使用数字、英文和特殊字符。</translation>
    </message>
</context>
<context>
    <name>Dialog_SaveAs</name>
    <message>
        <source>Save As</source>
        <translation>另存为</translation>
    </message>
    <message>
        <source>Compression Option</source>
        <translation>压缩选项</translation>
    </message>
    <message>
        <source>Use subfolder based on current date</source>
        <translation>使用当前日期建立子文件夹</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 已存在。
是否替换？</translation>
    </message>
</context>
<context>
    <name>Dialog_WriteSettings</name>
    <message>
        <source>Write Settings</source>
        <translation>写入设置</translation>
    </message>
    <message>
        <source>Compression for black&amp;white picture</source>
        <translation>黑白图片</translation>
    </message>
    <message>
        <source>None</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Compression for color picture</source>
        <translation>彩色图片</translation>
    </message>
    <message>
        <source>Quality</source>
        <translation>质量</translation>
    </message>
    <message>
        <source>Lowest</source>
        <translation>低</translation>
    </message>
    <message>
        <source>Best</source>
        <translation>高</translation>
    </message>
</context>
<context>
    <name>Dialog_updateProgress</name>
    <message>
        <source>Dialog</source>
        <translation>安装包下载中...</translation>
    </message>
    <message>
        <source>stop</source>
        <translation>停止</translation>
    </message>
</context>
<context>
    <name>Dialog_upgrade</name>
    <message>
        <source>upgrade online</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>detect result. versionNum:</source>
        <translation>检测结果。版本号：</translation>
    </message>
    <message>
        <source>upgrade the latest version</source>
        <translation>升级到最新版本</translation>
    </message>
    <message>
        <source>select version</source>
        <translation>选择其他版本</translation>
    </message>
    <message>
        <source>Detected installable versions:</source>
        <translation>检测到可安装版本：</translation>
    </message>
    <message>
        <source>install</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>upgrade contents: 
</source>
        <translation>升级内容： 
</translation>
    </message>
    <message>
        <source>
bug description: 
</source>
        <translation>
错误描述： 
</translation>
    </message>
    <message>
        <source>bug description: 
</source>
        <translation>错误描述： 
</translation>
    </message>
    <message>
        <source>The current version is the latest!  The current version number is : </source>
        <translation>当前为最新版本！版本号为：</translation>
    </message>
    <message>
        <source>Discover the new version : </source>
        <translation>发现新版本：</translation>
    </message>
    <message>
        <source> ,the current version is : </source>
        <translation> ，当前版本为：</translation>
    </message>
    <message>
        <source>tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Already in current version</source>
        <translation>当前版本已安装！</translation>
    </message>
</context>
<context>
    <name>Dialog_wrong_img</name>
    <message>
        <source>Dialog</source>
        <translation>异常页面</translation>
    </message>
</context>
<context>
    <name>GraphicsScene</name>
    <message>
        <source>SongTi</source>
        <translation>宋体</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>MainWindow</source>
        <translation>主窗口</translation>
    </message>
    <message>
        <source>menu_file</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>menu_device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>menu_scan</source>
        <translation>扫描</translation>
    </message>
    <message>
        <source>menu_view</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>menu_Auto_Image_Size</source>
        <translation>自动图片尺寸</translation>
    </message>
    <message>
        <source>menu_page</source>
        <translation>页面</translation>
    </message>
    <message>
        <source>menu_multiPages</source>
        <translation>多页</translation>
    </message>
    <message>
        <source>menu_image</source>
        <translation>图像</translation>
    </message>
    <message>
        <source>menuRotate</source>
        <translation>旋转</translation>
    </message>
    <message>
        <source>menu_user</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>menu_info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>toolBar</source>
        <translation>工具栏</translation>
    </message>
    <message>
        <source>act_open</source>
        <translation>打开...</translation>
    </message>
    <message>
        <source>act_insert</source>
        <translation>插入本地文件...</translation>
    </message>
    <message>
        <source>act_save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>act_saveAs</source>
        <translation>另存为...</translation>
    </message>
    <message>
        <source>act_Export</source>
        <translation>导出...</translation>
    </message>
    <message>
        <source>act_closeFile</source>
        <translation>关闭选中项</translation>
    </message>
    <message>
        <source>act_closeAll</source>
        <translation>关闭所有项</translation>
    </message>
    <message>
        <source>act_imageInfo</source>
        <translation>图像信息</translation>
    </message>
    <message>
        <source>act_exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>act_scannerSettings</source>
        <translation>扫描设置...</translation>
    </message>
    <message>
        <source>act_acquire</source>
        <translation>扫描</translation>
    </message>
    <message>
        <source>act_acquireSingle</source>
        <translation>扫描单张</translation>
    </message>
    <message>
        <source>act_acquireInto</source>
        <translation>扫描至...</translation>
    </message>
    <message>
        <source>act_fullscreen</source>
        <translation>全屏显示</translation>
    </message>
    <message>
        <source>act_fitWindowSize</source>
        <translation>适应视图框尺寸</translation>
    </message>
    <message>
        <source>act_fitWindowWidth</source>
        <translation>适应视图框宽度</translation>
    </message>
    <message>
        <source>act_realSize</source>
        <translation>真实大小</translation>
    </message>
    <message>
        <source>act_zoomIn</source>
        <translation>放大</translation>
    </message>
    <message>
        <source>act_zoomOut</source>
        <translation>缩小</translation>
    </message>
    <message>
        <source>act_toolBar</source>
        <translation>工具栏</translation>
    </message>
    <message>
        <source>act_statusBar</source>
        <translation>状态栏</translation>
    </message>
    <message>
        <source>act_thumbnailBar</source>
        <translation>缩略图栏</translation>
    </message>
    <message>
        <source>act_colorInfo</source>
        <translation>色彩信息</translation>
    </message>
    <message>
        <source>act_previous</source>
        <translation>上一张</translation>
    </message>
    <message>
        <source>act_next</source>
        <translation>下一张</translation>
    </message>
    <message>
        <source>act_first</source>
        <translation>第一张</translation>
    </message>
    <message>
        <source>act_last</source>
        <translation>最后一张</translation>
    </message>
    <message>
        <source>act_openPageNum</source>
        <translation>跳转至...</translation>
    </message>
    <message>
        <source>act_previousPage</source>
        <translation>上一页</translation>
    </message>
    <message>
        <source>act_nextPage</source>
        <translation>下一页</translation>
    </message>
    <message>
        <source>act_firstPage</source>
        <translation>第一页</translation>
    </message>
    <message>
        <source>act_lastPage</source>
        <translation>最后一页</translation>
    </message>
    <message>
        <source>act_adjust</source>
        <translation>亮度/对比度/伽马...</translation>
    </message>
    <message>
        <source>act_90Left</source>
        <translation>左旋转90度</translation>
    </message>
    <message>
        <source>act_90Right</source>
        <translation>右旋转90度</translation>
    </message>
    <message>
        <source>act_180</source>
        <translation>旋转180度</translation>
    </message>
    <message>
        <source>act_multiRotate</source>
        <translation>多页旋转...</translation>
    </message>
    <message>
        <source>act_autoCrop</source>
        <translation>自动裁剪...</translation>
    </message>
    <message>
        <source>act_signIn</source>
        <translation>登录...</translation>
    </message>
    <message>
        <source>act_passwordChange</source>
        <translation>密码修改...</translation>
    </message>
    <message>
        <source>act_signOut</source>
        <translation>登出</translation>
    </message>
    <message>
        <source>act_log</source>
        <translation>日志管理...</translation>
    </message>
    <message>
        <source>act_clrCache</source>
        <translation>清除缓存...</translation>
    </message>
    <message>
        <source>act_consume</source>
        <translation>耗材状态...</translation>
    </message>
    <message>
        <source>act_help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>act_about</source>
        <translation>关于...</translation>
    </message>
    <message>
        <source>act_insertFromScanner</source>
        <translation>从扫描插入...</translation>
    </message>
    <message>
        <source>act_clearRoller</source>
        <translation>清除滚轴计数</translation>
    </message>
    <message>
        <source>act_imageEdit</source>
        <translation>图像编辑...</translation>
    </message>
    <message>
        <source>act_sortPages</source>
        <translation>书籍排序</translation>
    </message>
    <message>
        <source>act_autoSave</source>
        <translation>自动保存</translation>
    </message>
    <message>
        <source>act_update</source>
        <translation>检查更新...</translation>
    </message>
    <message>
        <source>act_feedback</source>
        <translation>意见反馈...</translation>
    </message>
    <message>
        <source>act_device_log</source>
        <translation>导出设备日志</translation>
    </message>
    <message>
        <source>act_driver_log</source>
        <translation>导出驱动日志</translation>
    </message>
    <message>
        <source>KivoraScan</source>
        <translation>基沃拉扫描软件</translation>
    </message>
    <message>
        <source>nodevice</source>
        <translation>没有发现扫描仪</translation>
    </message>
    <message>
        <source>auto save</source>
        <translation>自动保存</translation>
    </message>
    <message>
        <source>when switching pictures, save the edited pictures directly without reminding</source>
        <translation>切换图片时，不提醒，直接保存编辑过的图片</translation>
    </message>
    <message>
        <source>Grid</source>
        <translation>多列显示</translation>
    </message>
    <message>
        <source>Move To...</source>
        <translation>移动到...</translation>
    </message>
    <message>
        <source>Insert files</source>
        <translation>插入文件</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Device is Running!
Please finish scanning first.</source>
        <translation>设备正在运行！
请先结束扫描。</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>询问</translation>
    </message>
    <message>
        <source>tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>There are pictures that have not been saved.
Are you sure to close?</source>
        <translation>有图像未保存，确定关闭？</translation>
    </message>
    <message>
        <source>Are you sure to close?</source>
        <translation>确定关闭？</translation>
    </message>
    <message>
        <source>There are pictures that have not been saved.
The program closes for the update and they are lost. Install the update anyway?</source>
        <translation>有图像未保存，
程序将为更新而关闭，这些图像将丢失。仍要安装更新吗？</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>no</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Sure to sign out administrator account?</source>
        <translation>确定登出管理员账户？</translation>
    </message>
    <message>
        <source>No administrator password is set up, so the administrator cannot sign in.</source>
        <translation>未设置管理员密码，因此管理员无法登录。</translation>
    </message>
    <message>
        <source>The default administrator password is set by the key default_password in the section [admin] of the installation settings file %1.</source>
        <translation>默认管理员密码由安装设置文件 %1 中 [admin] 节的 default_password 键设置。</translation>
    </message>
    <message>
        <source>The installation&apos;s default administrator password cannot be used, so the administrator cannot sign in: %1 (a password has 8 to 20 characters, each a letter, a digit or one of !@#%^&amp;*()_).</source>
        <translation>安装设置中的默认管理员密码不可用，因此管理员无法登录：%1（密码为 8 到 20 个字符，每个字符为字母、数字或 !@#%^&amp;*()_ 之一）。</translation>
    </message>
    <message>
        <source>it holds characters other than letters, digits and !@#%^&amp;*()_</source>
        <translation>其中含有字母、数字和 !@#%^&amp;*()_ 以外的字符</translation>
    </message>
    <message>
        <source>it is shorter than 8 characters</source>
        <translation>它少于 8 个字符</translation>
    </message>
    <message>
        <source>it is longer than 20 characters</source>
        <translation>它多于 20 个字符</translation>
    </message>
    <message>
        <source>The new password could not be stored.</source>
        <translation>无法保存新密码。</translation>
    </message>
    <message>
        <source>found device </source>
        <translation>发现设备</translation>
    </message>
    <message>
        <source>In use: %1; found device: %2</source>
        <translation>正在使用：%1；发现设备：%2</translation>
    </message>
    <message>
        <source> reconnected</source>
        <translation> 已重新连接</translation>
    </message>
    <message>
        <source>already connected, but open faild</source>
        <translation> 已连接，但打开失败</translation>
    </message>
    <message>
        <source> disconnected</source>
        <translation> 已断开连接</translation>
    </message>
    <message>
        <source>open scanner </source>
        <translation>打开扫描仪</translation>
    </message>
    <message>
        <source>success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>be ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>lost config</source>
        <translation>配置丢失</translation>
    </message>
    <message>
        <source>apply setting</source>
        <translation>应用设置</translation>
    </message>
    <message>
        <source>close </source>
        <translation>关闭 </translation>
    </message>
    <message>
        <source>app name</source>
        <translation>基沃拉扫描软件</translation>
    </message>
    <message>
        <source>Are you sure to close </source>
        <translation>确定要关闭 </translation>
    </message>
    <message>
        <source> ?</source>
        <translation> 吗？</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>关于 %1</translation>
    </message>
    <message>
        <source>about %1</source>
        <translation>关于 %1</translation>
    </message>
    <message>
        <source>&lt;p&gt;Version: %1&lt;/p&gt;</source>
        <translation>&lt;p&gt;版本：%1&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;CopyRight: &amp;#169; %1&lt;/p&gt;</source>
        <translation>&lt;p&gt;版权所有：&amp;#169; %1&lt;/p&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;%1: &lt;a href='%2'&gt;%3&lt;/a&gt;</source>
        <translation>&lt;p&gt;%1：&lt;a href='%2'&gt;%3&lt;/a&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;%1: %2</source>
        <translation>&lt;p&gt;%1：%2</translation>
    </message>
    <message>
        <source>roller number</source>
        <translation>滚轴计数</translation>
    </message>
    <message>
        <source>confirm the operation</source>
        <translation>确认操作</translation>
    </message>
    <message>
        <source>confirm operation</source>
        <translation>确认操作</translation>
    </message>
    <message>
        <source>Are you sure to clear the rollor acount?</source>
        <translation>确定要清除滚轴计数吗？</translation>
    </message>
    <message>
        <source>are you sure to clear the roller count?</source>
        <translation>确定要清除滚轴计数吗？</translation>
    </message>
    <message>
        <source>hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Roller scanned count has been set to 0.</source>
        <translation>滚轴计数已清零。</translation>
    </message>
    <message>
        <source>Please re-enter the Abount screen to obtain the latest value</source>
        <translation>请重新打开“关于”窗口查看最新计数。</translation>
    </message>
    <message>
        <source>Roller scanned count reset failed.</source>
        <translation>滚轴计数清零失败。</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Document missing! It would be deleted or renamed.</source>
        <translation>文档缺失！它可能已被删除或重命名。</translation>
    </message>
    <message>
        <source>The device does not support this operation</source>
        <translation>设备不支持此操作</translation>
    </message>
    <message>
        <source>IO error</source>
        <translation>输入输出错误</translation>
    </message>
    <message>
        <source>start failed</source>
        <translation>启动扫描失败</translation>
    </message>
    <message>
        <source>The tone curve of the scheme "%1" was not found in the settings folder (or cannot be read) and is not used: the custom tone curve stays off.</source>
        <translation>在设置文件夹中找不到方案“%1”的色调曲线（或无法读取），该曲线未被使用：自定义色调曲线保持关闭。</translation>
    </message>
    <message>
        <source>The tone-curve file of the scheme "%1" holds no usable curve and is not used: the custom tone curve stays off.</source>
        <translation>方案“%1”的色调曲线文件中没有可用的曲线，该曲线未被使用：自定义色调曲线保持关闭。</translation>
    </message>
    <message>
        <source>pages of the previous scan are still being stored, please try again later</source>
        <translation>上一次扫描的图片仍在保存中，请稍后再试</translation>
    </message>
    <message>
        <source>already waked up device</source>
        <translation>设备已唤醒</translation>
    </message>
    <message>
        <source>folder limit</source>
        <translation>无法写入文档文件夹，请解除对文件夹访问的限制后重试</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Already exist images in image list.
Do you want to clear?</source>
        <translation>图像列表中已有图像。
是否清除？</translation>
    </message>
    <message>
        <source>Clear, then start scan</source>
        <translation>清除后开始扫描</translation>
    </message>
    <message>
        <source>Do NOT clear, then start scan</source>
        <translation>不清除，开始扫描</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Insufficient disk space</source>
        <translation>磁盘空间不足</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>the disk space in the current path is unsufficient, please select a new path or clear the disk space in time.</source>
        <translation>当前路径所在磁盘空间不足，请选择新的路径或及时清理磁盘空间。</translation>
    </message>
    <message>
        <source>modified, save it?</source>
        <translation>图像已修改，是否保存？</translation>
    </message>
    <message>
        <source>save as</source>
        <translation>另存为</translation>
    </message>
    <message>
        <source>%1 was changed by another program after this page was read from it.
Write over it, save the page as another file, or cancel?</source>
        <translation>读取此页后，文件 %1 已被其他程序修改。
要覆盖该文件、将此页另存为其他文件，还是取消？</translation>
    </message>
    <message>
        <source>write over it</source>
        <translation>覆盖</translation>
    </message>
    <message>
        <source>save as another file</source>
        <translation>另存为其他文件</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>save failed: %1</source>
        <translation>保存失败：%1</translation>
    </message>
    <message>
        <source>the folder %1 cannot be made: %2</source>
        <translation>无法创建文件夹 %1：%2</translation>
    </message>
    <message>
        <source>Page %1 could not be saved to %2: %3. The scan has stopped; the remaining sheets are still in the feeder.</source>
        <translation>第 %1 页未能保存到 %2：%3。扫描已停止，其余纸张仍在进纸器中。</translation>
    </message>
    <message>
        <source>Page %1 could not be saved to %2: %3. The pages before it in that file are lost with it: %4. The scan has stopped; the remaining sheets are still in the feeder.</source>
        <translation>第 %1 页未能保存到 %2：%3。该文件中此前的页随之丢失：%4 页。扫描已停止，其余纸张仍在进纸器中。</translation>
    </message>
    <message>
        <source>Page %1 could not be saved to %2: %3.</source>
        <translation>第 %1 页未能保存到 %2：%3。</translation>
    </message>
    <message>
        <source> The pages before it in that file are lost with it: %1.</source>
        <translation>该文件中此前的页随之丢失：%1 页。</translation>
    </message>
    <message>
        <source> The scan has stopped; the remaining sheets are still in the feeder.</source>
        <translation>扫描已停止，其余纸张仍在进纸器中。</translation>
    </message>
    <message>
        <source> The scan has stopped.</source>
        <translation>扫描已停止。</translation>
    </message>
    <message>
        <source> Pages %1 had already been scanned and were not saved; feed them again.</source>
        <translation>第 %1 页已扫描但未能保存，请重新放入进纸器。</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>The scan stopped at page %1, which could not be saved.</source>
        <translation>扫描因第 %1 页未能保存而停止</translation>
    </message>
    <message>
        <source>Pages %1 had already been scanned when the scan stopped and were not saved.</source>
        <translation>扫描停止时第 %1 页已经扫描，未能保存。</translation>
    </message>
    <message>
        <source>%1%2%3.%4</source>
        <translation>%1%2%3.%4</translation>
    </message>
    <message>
        <source>a page from the scanner could not be taken (unknown format or depth)</source>
        <translation>无法接收扫描仪送来的图像（格式或位深未知）</translation>
    </message>
    <message>
        <source>Automatically save the edited the edited iamge when switching pictures. To cancel, uncheck the menu item: image-&gt; automatically save</source>
        <translation>切换图片时自动保存已编辑的图像。如需取消，请取消勾选菜单项：图像 -&gt; 自动保存</translation>
    </message>
    <message>
        <source>save, do not remind again</source>
        <translation>保存，不再提醒</translation>
    </message>
    <message>
        <source>do not save</source>
        <translation>不保存</translation>
    </message>
    <message>
        <source>file lost, remove it?</source>
        <translation>文件已丢失，是否从列表中移除？</translation>
    </message>
    <message>
        <source>Open images</source>
        <translation>打开图像</translation>
    </message>
    <message>
        <source>Insert images</source>
        <translation>插入图像</translation>
    </message>
    <message>
        <source>save succeed</source>
        <translation>保存成功</translation>
    </message>
    <message>
        <source>find savePath in thumbnail</source>
        <translation>在缩略图列表中找到保存路径</translation>
    </message>
    <message>
        <source>enabling automatic saving</source>
        <translation>已启用自动保存</translation>
    </message>
    <message>
        <source>cancel auto save</source>
        <translation>已取消自动保存</translation>
    </message>
    <message>
        <source>The export would overwrite %1, one of the pages being exported. Choose another name or folder.</source>
        <translation>导出将覆盖正在导出的页面所在的文件 %1。请选择其他文件名或文件夹。</translation>
    </message>
    <message>
        <source>statusBar displayed</source>
        <translation>状态栏已显示</translation>
    </message>
    <message>
        <source>statusBar hidden</source>
        <translation>状态栏已隐藏</translation>
    </message>
    <message>
        <source>toolBar displayed</source>
        <translation>工具栏已显示</translation>
    </message>
    <message>
        <source>toolBar hidden</source>
        <translation>工具栏已隐藏</translation>
    </message>
    <message>
        <source>thumbnailBar enabled</source>
        <translation>缩略图栏已显示</translation>
    </message>
    <message>
        <source>thumbnailBar hidden</source>
        <translation>缩略图栏已隐藏</translation>
    </message>
    <message>
        <source>colorInfo enabled</source>
        <translation>色彩信息已开启</translation>
    </message>
    <message>
        <source>colorInfo disenabled</source>
        <translation>色彩信息已关闭</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>File path</source>
        <translation>文件路径</translation>
    </message>
    <message>
        <source>File size</source>
        <translation>文件大小</translation>
    </message>
    <message>
        <source>Creation date/time</source>
        <translation>创建时间</translation>
    </message>
    <message>
        <source>Modified date/time</source>
        <translation>修改时间</translation>
    </message>
    <message>
        <source>Accessed date/time</source>
        <translation>访问时间</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>宽度</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>高度</translation>
    </message>
    <message>
        <source>depth</source>
        <translation>位深度</translation>
    </message>
    <message>
        <source>Color model</source>
        <translation>颜色模式</translation>
    </message>
    <message>
        <source>DPI</source>
        <translation>分辨率</translation>
    </message>
    <message>
        <source>Print size</source>
        <translation>打印尺寸</translation>
    </message>
    <message>
        <source>Frame</source>
        <translation>帧</translation>
    </message>
    <message>
        <source>The scheme changes could not be saved.</source>
        <translation>无法保存方案的更改。</translation>
    </message>
    <message>
        <source>The folder for the scanned files cannot be formed; the scan is stopped.</source>
        <translation>无法创建存放扫描文件的文件夹，扫描已停止。</translation>
    </message>
</context>
<context>
    <name>failureCause</name>
    <message>
        <source>No space left on device</source>
        <translation>设备上没有剩余空间</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>超出磁盘配额</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>权限不够</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>不允许的操作</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>只读文件系统</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>没有那个文件或目录</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>这是一个文件夹</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>不是文件夹</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>文件名过长</translation>
    </message>
    <message>
        <source>File exists</source>
        <translation>文件已存在</translation>
    </message>
    <message>
        <source>Too many open files</source>
        <translation>打开的文件过多</translation>
    </message>
    <message>
        <source>Too many open files in system</source>
        <translation>系统中打开的文件过多</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>输入/输出错误</translation>
    </message>
    <message>
        <source>Cannot allocate memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>文件过大</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>符号链接的层数过多</translation>
    </message>
    <message>
        <source>Device or resource busy</source>
        <translation>设备或资源忙</translation>
    </message>
    <message>
        <source>Directory not empty</source>
        <translation>文件夹不是空的</translation>
    </message>
    <message>
        <source>Text file busy</source>
        <translation>文件正被执行</translation>
    </message>
    <message>
        <source>Stale file handle</source>
        <translation>文件句柄已失效</translation>
    </message>
    <message>
        <source>Invalid argument</source>
        <translation>参数无效</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>failure</source>
        <translation>操作失败</translation>
    </message>
    <message>
        <source>out of memory</source>
        <translation>内存不足</translation>
    </message>
    <message>
        <source>invalid argument</source>
        <translation>参数无效</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>未找到</translation>
    </message>
    <message>
        <source>buffer too small</source>
        <translation>缓冲区太小</translation>
    </message>
    <message>
        <source>input/output error</source>
        <translation>输入/输出错误</translation>
    </message>
    <message>
        <source>not supported</source>
        <translation>不支持</translation>
    </message>
    <message>
        <source>not allowed now</source>
        <translation>当前不允许此操作</translation>
    </message>
    <message>
        <source>image too large</source>
        <translation>图像过大</translation>
    </message>
    <message>
        <source>corrupt data</source>
        <translation>数据已损坏</translation>
    </message>
    <message>
        <source>timed out</source>
        <translation>超时</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>access denied</source>
        <translation>拒绝访问</translation>
    </message>
    <message>
        <source>system error %1</source>
        <translation>系统错误 %1</translation>
    </message>
    <message>
        <source>unknown error (result %1)</source>
        <translation>未知错误（结果码 %1）</translation>
    </message>
</context>
<context>
    <name>ZtPageLoader</name>
    <message>
        <source>Page %1 is being drawn...</source>
        <translation>正在绘制第 %1 页……</translation>
    </message>
    <message>
        <source>Page %1 could not be shown</source>
        <translation>第 %1 页无法显示</translation>
    </message>
    <message>
        <source>Page %1 could not be shown: %2</source>
        <translation>第 %1 页无法显示：%2</translation>
    </message>
    <message>
        <source>Page %1 does not exist: the file has %2 pages now</source>
        <translation>第 %1 页不存在：文件现有 %2 页</translation>
    </message>
    <message>
        <source>stopped at the CPU-time limit (%1 s)</source>
        <translation>已达到 CPU 时间上限（%1 秒），绘制已停止</translation>
    </message>
    <message>
        <source>stopped at the memory limit (%1 MB)</source>
        <translation>已达到内存上限（%1 MB），绘制已停止</translation>
    </message>
    <message>
        <source>stopped: no answer in %1 s</source>
        <translation>绘制进程 %1 秒内无响应，已停止</translation>
    </message>
    <message>
        <source>the drawing process ended unexpectedly</source>
        <translation>绘制进程意外结束</translation>
    </message>
    <message>
        <source>the file is damaged: an image claims more than its data holds</source>
        <translation>文件已损坏：其中的图像声称的大小超过其数据所能容纳的</translation>
    </message>
    <message>
        <source>stopped at the message limit (%1 KiB)</source>
        <translation>已达到消息上限（%1 KiB），绘制已停止</translation>
    </message>
    <message>
        <source>the file is damaged</source>
        <translation>文件已损坏</translation>
    </message>
    <message>
        <source>the page is too large</source>
        <translation>页面过大</translation>
    </message>
    <message>
        <source>the file is of a kind this program cannot read</source>
        <translation>本程序无法读取此类文件</translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation>无法读取文件</translation>
    </message>
    <message>
        <source>the file is not found</source>
        <translation>找不到文件</translation>
    </message>
    <message>
        <source>access to the file is denied</source>
        <translation>无权访问文件</translation>
    </message>
    <message>
        <source>not enough memory</source>
        <translation>内存不足</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>&amp;Save</source>
        <translation>保存(&amp;S)</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>zuobiaozhou</source>
        <translation>坐标轴</translation>
    </message>
</context>
<context>
    <name>Widget_Imgproc_Base</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>Brightness</source>
        <translation>亮度</translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation>对比度</translation>
    </message>
    <message>
        <source>Gamma correction</source>
        <translation>Gamma校正</translation>
    </message>
</context>
<context>
    <name>Widget_StatusBar</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>0/0</source>
        <translation>0/0</translation>
    </message>
    <message>
        <source>0*0*0</source>
        <translation>0*0*0</translation>
    </message>
    <message>
        <source>X:0, Y:0</source>
        <translation>X:0, Y:0</translation>
    </message>
    <message>
        <source>page</source>
        <translation>页码</translation>
    </message>
    <message>
        <source>size</source>
        <translation>分辨率</translation>
    </message>
    <message>
        <source>mousePos</source>
        <translation>坐标</translation>
    </message>
    <message>
        <source>zoom</source>
        <translation>缩放</translation>
    </message>
</context>
<context>
    <name>ZtDesktop</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The file could not be opened:
%1

%2
Please open it with a program of your choice.</source>
        <translation>无法打开文件：
%1

%2
请用您选择的程序手动打开它。</translation>
    </message>
    <message>
        <source>It does not exist or is not a regular file.</source>
        <translation>该文件不存在或不是普通文件。</translation>
    </message>
    <message>
        <source>The desktop could not open it.</source>
        <translation>桌面无法打开该文件。</translation>
    </message>
    <message>
        <source>The desktop&apos;s file opener (xdg-open, from the package xdg-utils) could not be started.</source>
        <translation>无法启动桌面的文件打开程序（xdg-open，来自软件包 xdg-utils）。</translation>
    </message>
    <message>
        <source>The desktop found no program that opens it (xdg-open ended with status %1).</source>
        <translation>桌面没有找到能打开该文件的程序（xdg-open 结束状态为 %1）。</translation>
    </message>
    <message>
        <source>The desktop&apos;s file opener (xdg-open) ended abnormally.</source>
        <translation>桌面的文件打开程序（xdg-open）异常结束。</translation>
    </message>
</context>
<context>
    <name>ZtImgThumb</name>
    <message>
        <source>tips</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>unsupported file format</source>
        <translation>拖拽仅支持jpg、bmp、png、tif/tiff、gif、pdf和ofd格式</translation>
    </message>
    <message>
        <source>file have been loaded</source>
        <translation>文件已经加载！</translation>
    </message>
    <message>
        <source>file have been loaded, do you want to move to end?</source>
        <translation>文件已经加载，是否将其移动到末尾？</translation>
    </message>
    <message>
        <source>file have been loaded, do you want to move to specified location?</source>
        <translation>文件已经加载，是否将其移动到指定位置？</translation>
    </message>
    <message>
        <source>some files have been loaded, do you want to move to end?</source>
        <translation>有文件已经加载，是否将其移动到末尾？</translation>
    </message>
    <message>
        <source>some files have been loaded, do you want to move to specified location?</source>
        <translation>有文件已经加载，是否将其移动到指定位置？</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>no</source>
        <translation>否</translation>
    </message>
</context>
<context>
    <name>ZtPrompt</name>
    <message>
        <source>yes</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>no</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>ZtUpdateCheck</name>
    <message>
        <source>Other versions not available</source>
        <translation>没有可用的其他版本</translation>
    </message>
    <message>
        <source>Version "%1" is not offered by the update server.</source>
        <translation>更新服务器未提供版本“%1”。</translation>
    </message>
    <message>
        <source>Version "%1" cannot be installed: its version text cannot name a package file.</source>
        <translation>无法安装版本“%1”：其版本号不能用作安装包的文件名。</translation>
    </message>
    <message>
        <source>Version "%1" cannot be installed: the update server gives no package address or no valid MD5 checksum for it.</source>
        <translation>无法安装版本“%1”：更新服务器未给出其安装包地址或有效的 MD5 校验值。</translation>
    </message>
    <message>
        <source>Version "%1" cannot be installed: its package would be downloaded over plain http, where anyone on the network path could replace it. Updates are installed only from https addresses with a checked certificate, unless the installation settings allow plain http.</source>
        <translation>无法安装版本“%1”：其安装包将通过未加密的 http 下载，网络途中的任何人都可能替换它。只有来自证书经过校验的 https 地址的更新才会被安装，除非安装设置允许 http。</translation>
    </message>
    <message>
        <source>Version "%1" cannot be installed: its package address is not an https address.</source>
        <translation>无法安装版本“%1”：其安装包地址不是 https 地址。</translation>
    </message>
    <message>
        <source>Version "%1" cannot be installed: the list of versions came from the update server over plain http, where anyone on the network path could change it. Updates are installed only when the update server is reached over https with a checked certificate, unless the installation settings allow plain http.</source>
        <translation>无法安装版本“%1”：版本列表是通过未加密的 http 从更新服务器获得的，网络途中的任何人都可能更改它。只有通过证书经过校验的 https 连接更新服务器时才会安装更新，除非安装设置允许 http。</translation>
    </message>
    <message>
        <source>Version "%1" cannot be installed: the downloaded package is not the one the update would need (%2). Nothing was changed.</source>
        <translation>无法安装版本“%1”：下载的安装包不是此次更新所需的安装包（%2）。未做任何更改。</translation>
    </message>
    <message>
        <source>it is not a Debian package</source>
        <translation>它不是 Debian 安装包</translation>
    </message>
    <message>
        <source>it is the package "%1", not %2</source>
        <translation>它是安装包“%1”，不是 %2</translation>
    </message>
    <message>
        <source>it holds version %1, not the announced %2</source>
        <translation>其版本为 %1，不是公布的 %2</translation>
    </message>
    <message>
        <source>The connection to the server failed.</source>
        <translation>与服务器的连接失败。</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is not trusted.</source>
        <translation>服务器的证书不受信任。</translation>
    </message>
    <message>
        <source>The server sent more data than the size announced for the package.</source>
        <translation>服务器发送的数据超过了为该安装包公布的大小。</translation>
    </message>
    <message>
        <source>The package is larger than this installation allows a download to be.</source>
        <translation>安装包超过了本机安装设置允许的下载大小。</translation>
    </message>
    <message>
        <source>The server answered with an error instead of the package.</source>
        <translation>服务器返回了错误，而不是安装包。</translation>
    </message>
    <message>
        <source>The server stopped sending data.</source>
        <translation>服务器停止发送数据。</translation>
    </message>
    <message>
        <source>The package could not be written to the configuration folder.</source>
        <translation>无法将安装包写入配置文件夹。</translation>
    </message>
    <message>
        <source>The request to the server could not be made.</source>
        <translation>无法向服务器发出请求。</translation>
    </message>
    <message>
        <source>The transfer failed.</source>
        <translation>传输失败。</translation>
    </message>
</context>
<context>
    <name>ZtUpdater</name>
    <message>
        <source>tip</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Other versions not available</source>
        <translation>没有可用的其他版本</translation>
    </message>
    <message>
        <source>The update service could not be reached, so no update could be looked for. Check the network connection and try again later.</source>
        <translation>无法连接更新服务，未能检查更新。请检查网络连接后再试。</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>There is no room for the package of version "%1" in the configuration folder.</source>
        <translation>配置文件夹中无法存放版本“%1”的安装包。</translation>
    </message>
    <message>
        <source>The package of version "%1" could not be downloaded.</source>
        <translation>版本“%1”的安装包下载失败。</translation>
    </message>
    <message>
        <source>The downloaded package of version "%1" is not the one the update server announced (its size or MD5 checksum differs). It was deleted and nothing was installed.</source>
        <translation>下载的版本“%1”安装包与更新服务器公布的不一致（大小或 MD5 校验值不同），已将其删除，未进行安装。</translation>
    </message>
    <message>
        <source>start failed!</source>
        <translation>启动失败！</translation>
    </message>
    <message>
        <source>This installation has no update service set up, so no update can be looked for.</source>
        <translation>本机安装的程序未设置更新服务，因此无法检查更新。</translation>
    </message>
</context>
<context>
    <name>device_menu</name>
    <message>
        <source>no device</source>
        <translation>没有发现扫描仪</translation>
    </message>
    <message>
        <source>default setting</source>
        <translation>默认设置</translation>
    </message>
</context>
<context>
    <name>dialog_log</name>
    <message>
        <source>日志</source>
        <translation>扫描状态信息</translation>
    </message>
    <message>
        <source>clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>auto scroll</source>
        <translation>自动滚动</translation>
    </message>
    <message>
        <source>cancel scan</source>
        <translation>取消扫描</translation>
    </message>
    <message>
        <source>export images</source>
        <translation>导出图像</translation>
    </message>
    <message>
        <source>continue scan</source>
        <translation>继续扫描</translation>
    </message>
    <message>
        <source>finish scan</source>
        <translation>完成扫描</translation>
    </message>
    <message>
        <source>(epicycle scanning images %u picture)</source>
        <translation>（本轮共扫描 %u 幅）</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Your home folder is unknown (HOME is not set and the system has no entry for your user), so there is no private place for settings, logs and scanned pages. Set HOME and start again.</source>
        <translation>无法确定您的主文件夹（未设置 HOME，系统中也没有您的用户条目），因此没有存放设置、日志和扫描页面的私人位置。请设置 HOME 后重新启动。</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
</context>
<context>
    <name>setPicClrTool</name>
    <message>
        <source>自定义色调曲线</source>
        <translation>自定义色调曲线</translation>
    </message>
    <message>
        <source>自定</source>
        <translation>自定</translation>
    </message>
    <message>
        <source>负片（RGB）</source>
        <translation>负片（RGB）</translation>
    </message>
    <message>
        <source>彩色负片（RGB）</source>
        <translation>彩色负片（RGB）</translation>
    </message>
    <message>
        <source>较暗（RGB）</source>
        <translation>较暗（RGB）</translation>
    </message>
    <message>
        <source>较亮（RGB）</source>
        <translation>较亮（RGB）</translation>
    </message>
    <message>
        <source>RGB</source>
        <translation>RGB</translation>
    </message>
    <message>
        <source>灰</source>
        <translation>灰</translation>
    </message>
    <message>
        <source>红</source>
        <translation>红</translation>
    </message>
    <message>
        <source>蓝</source>
        <translation>蓝</translation>
    </message>
    <message>
        <source>绿</source>
        <translation>绿</translation>
    </message>
    <message>
        <source>初始化</source>
        <translation>初始化</translation>
    </message>
    <message>
        <source>输入：</source>
        <translation>输入：</translation>
    </message>
    <message>
        <source>输出：</source>
        <translation>输出：</translation>
    </message>
</context>
<context>
    <name>zt_settingdialog</name>
    <message>
        <source>set</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>configuration scheme management</source>
        <translation>配置方案管理</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>regional crop</source>
        <translation>区域裁剪</translation>
    </message>
    <message>
        <source>custom tone curve</source>
        <translation>自定义色调曲线</translation>
    </message>
    <message>
        <source>existing configuration scheme</source>
        <translation>现有配置方案：</translation>
    </message>
    <message>
        <source>change name</source>
        <translation>改名</translation>
    </message>
    <message>
        <source>delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>delete all configurations</source>
        <translation>删除所有配置</translation>
    </message>
    <message>
        <source>confgiuration information:</source>
        <translation>配置信息：</translation>
    </message>
    <message>
        <source>save the configuration</source>
        <translation>保存配置</translation>
    </message>
    <message>
        <source>The Settings you just set are in the original configuration "</source>
        <translation>您刚才的设置是在原有配置 “</translation>
    </message>
    <message>
        <source>" changed on the basis,Please select overwrite this configuration or add a new one?
Yes: cover "</source>
        <translation>” 基础上更改的，请选择是覆盖这个配置，还是增加新的配置？
是: 覆盖 “</translation>
    </message>
    <message>
        <source>"
No: add new configuration</source>
        <translation>
否: 增加新的配置：</translation>
    </message>
    <message>
        <source>be sure to delete the configuration</source>
        <translation>确认删除配置</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the configuration "</source>
        <translation>您确认要删除配置</translation>
    </message>
    <message>
        <source>" ?</source>
        <translation>？</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the configuration?</source>
        <translation>您确认要删除所有配置吗？</translation>
    </message>
    <message>
        <source>configuration scheme name change</source>
        <translation>配置改名</translation>
    </message>
    <message>
        <source>A configuration named "%1" already exists; please choose another name.</source>
        <translation>已有名为“%1”的配置，请换一个名称。</translation>
    </message>
    <message>
        <source>&lt;h6&gt;&lt;b&gt;</source>
        <translation>&lt;h6&gt;&lt;b&gt;</translation>
    </message>
    <message>
        <source>:&lt;/b&gt;&lt;/h6&gt;</source>
        <translation>：&lt;/b&gt;&lt;/h6&gt;</translation>
    </message>
    <message>
        <source>&lt;p&gt;    </source>
        <translation>&lt;p&gt;    </translation>
    </message>
    <message>
        <source>&lt;/p&gt;</source>
        <translation>&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The tone curve could not be saved.</source>
        <translation>无法保存色调曲线。</translation>
    </message>
</context>
</TS>
