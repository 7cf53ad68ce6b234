<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TrendChart</name>
    <message>
        <source>时间</source>
        <translation>time</translation>
    </message>
</context>
<context>
    <name>TrendWindow</name>
    <message>
        <source>趋势图</source>
        <translation>Trend chart</translation>
    </message>
    <message>
        <source>统计</source>
        <translation>Statistics</translation>
    </message>
    <message>
        <source>%1 最新 %2</source>
        <translation>%1 last %2</translation>
    </message>
    <message>
        <source>%1; 显示 %2 至 %3</source>
        <translation>%1; shown %2 to %3</translation>
    </message>
    <message>
        <source>寄存器</source>
        <translation>register</translation>
    </message>
    <message>
        <source>最新</source>
        <translation>last</translation>
    </message>
    <message>
        <source>最低</source>
        <translation>min</translation>
    </message>
    <message>
        <source>最高</source>
        <translation>max</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>mean</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>pause</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>clear</translation>
    </message>
    <message>
        <source>保存 CSV…</source>
        <translation>save CSV…</translation>
    </message>
    <message>
        <source>保存图片…</source>
        <translation>save picture…</translation>
    </message>
    <message>
        <source>mk64d 趋势</source>
        <translation>mk64d trend</translation>
    </message>
    <message>
        <source>mk64d 趋势 — %1, 地址 %2</source>
        <translation>mk64d trend — %1, address %2</translation>
    </message>
    <message>
        <source>串口已断开: 读取已停止</source>
        <translation>the port went away: reading has stopped</translation>
    </message>
    <message>
        <source>无法写入记录文件: %1; 读取已停止</source>
        <translation>cannot write the log: %1; reading has stopped</translation>
    </message>
    <message>
        <source>%1 就是正在写入的日志, 已含全部读数</source>
        <translation>%1 is the log being written; it holds every reading already</translation>
    </message>
    <message>
        <source>已读取 %1 次</source>
        <translation>%1 readings taken</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>resume</translation>
    </message>
    <message>
        <source>无法把图片写入 %1</source>
        <translation>could not write the picture to %1</translation>
    </message>
    <message>
        <source>没有可保存的日志</source>
        <translation>no log to save</translation>
    </message>
    <message>
        <source>无法读取日志 %1: %2</source>
        <translation>could not read the log %1: %2</translation>
    </message>
    <message>
        <source>无法把日志复制到 %1: %2</source>
        <translation>could not copy the log to %1: %2</translation>
    </message>
    <message>
        <source>保存 CSV</source>
        <translation>save CSV</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV (*.csv)</translation>
    </message>
    <message>
        <source>已保存 %1</source>
        <translation>saved %1</translation>
    </message>
    <message>
        <source>保存图片</source>
        <translation>save picture</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG picture (*.png)</translation>
    </message>
</context>
</TS>
